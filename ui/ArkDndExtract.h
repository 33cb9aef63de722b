// The program's side of Ark's drag-out route, which Dolphin and the Plasma
// desktop use on X11 and Wayland: an object on the session bus with the
// interface org.kde.ark.DndExtract. A drop target that finds the bus name
// and the object's path in a drag calls extractSelectedFilesTo(path) with
// the folder the drag was dropped on, and waits for the call to return, so
// it returns at once: the folder is only handed on (Named), and whatever
// follows runs after the call. One object serves every drag of the run;
// the current drag decides what a call means.
#pragma once

#include <QObject>
#include <QString>

namespace tarn {

class ArkDndExtract : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.ark.DndExtract")

 public:
  explicit ArkDndExtract(QObject* parent = nullptr);
  ~ArkDndExtract() override;

  // Puts the object on the session bus; false when there is no bus (the
  // drags then offer no Ark route).
  bool Register();
  bool Registered() const { return registered_; }
  // The program's unique name on the bus, and the object's path.
  QString Service() const;
  QString Path() const { return path_; }

 public Q_SLOTS:
  Q_SCRIPTABLE void extractSelectedFilesTo(const QString& path);

 signals:
  // A drop target named the folder (as it wrote it; not yet checked).
  void Named(const QString& path);

 private:
  QString path_;
  bool registered_ = false;
};

}  // namespace tarn
