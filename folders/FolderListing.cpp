#include "folders/FolderListing.h"

#include <sys/stat.h>
#include <unistd.h>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "engine/RemoteConnection.h"
#include "engine/LogQueue.h"
#include "folders/FTPDir.h"
#include "folders/FolderMessages.h"
#include "model/ListingStream.h"
#include "platform/DateLocale.h"
#include "platform/FrameBus.h"
#include "platform/LocalFile.h"

namespace tarn {
FolderListing ListFolder(RemoteConnection& connection, const std::shared_ptr<CFTPDir>& folder,
                         std::optional<std::string> newPath) {
  FolderListing listing;
  listing.folder = folder;
  using Outcome = FolderListing::Outcome;

  // The listing's kind.
  const ServerKind kind = connection.ListingKind();

  // Into the folder. A folder without a path is one that could not be
  // entered before; it is never listed in whatever folder the server is in.
  std::string folderPath = folder->GetPath();
  if (newPath) {
    if (newPath->empty() || (newPath->back() != '/' && newPath->back() != '\\')) *newPath += '/';
    folderPath = *newPath;
    listing.path = std::move(newPath);
  }
  const Result entered = folderPath.empty() ? Result::Failure(Result::Kind::Refused, "The folder has no path")
                                            : connection.ChangeFolder(folderPath);
  if (!entered) {
    // After a "421" the session reconnects and runs the listing again. Only
    // the server's refusal says the folder cannot be entered; a cancel, a
    // time-out or a lost connection says nothing about the folder.
    listing.failure = entered;
    listing.outcome = connection.RerunRequested()                                    ? Outcome::Rerun
                      : folderPath.empty() || listing.failure.IsPermanentRefusal() ? Outcome::Gone
                                                                                      : Outcome::Failed;
    return listing;
  }

  // The listing file: one of this listing's own, so that two sessions or
  // two running copies never write into each other's.
  const std::string temp = TheTempFolder();
  LocalFile file;
  if (temp.empty() ||
      !file.CreateUnique(temp, std::string(kListingFileStem), std::string(kListingFileSuffix))) {
    listing.failure = Result::Failure(Result::Kind::LocalFile, "The listing file could not be made in " +
                                                                   (temp.empty() ? std::string("no folder") : temp));
    return listing;
  }
  const std::string listPath = file.Path();

  // The listing, parsed while it arrives; the listing file gets the same
  // bytes.
  listing.hideDots = GetProfileInt(kSettingsSection, "HideDots", 0) != 0;
  const ListingContext context = ListingContext::ForNow(DateLocale::User());
  ListingStream stream(kind, folderPath, folder.get(), ListingOptions{listing.hideDots, TheDescriptionFileNames()},
                       context, CFTPDir::kMaxListingEntries);
  const Result listed = connection.List(file, RemoteConnection::kMaxListingBytes, &stream);
  // The listing file is checked while it is still ours, then goes: it must
  // be within its bound. A complete listing may hold nothing at all (an
  // empty folder listed by MLSD).
  struct stat st;
  const bool withinBound = fstat(file.Handle(), &st) == 0 && st.st_size <= CFTPDir::kMaxListingBytes;
  file.Close();
  unlink(listPath.c_str());
  if (!listed) {
    listing.failure = listed;
    // The session runs the listing again on a new connection (a "421", or
    // an active data connection the server never opened): the folder
    // stays owed meanwhile.
    if (connection.RerunRequested()) listing.outcome = Outcome::Rerun;
    return listing;
  }
  if (!withinBound) return listing;
  listing.stale = 0;

  FolderEntries& entries = stream.Entries();
  const bool whole = stream.Finish();
  if (!whole)
    TheLogQueue().Post("The listing of " + folderPath + " was cut: it holds more than " +
                       std::to_string(CFTPDir::kMaxListingEntries) + " entries, and the first " +
                       std::to_string(entries.entries.size()) + " were kept\r\n");
  listing.entries = std::move(entries.entries);
  listing.descFileItem = entries.descFileItem;
  listing.outcome = Outcome::Listed;
  return listing;
}

bool ListAndHandOver(RemoteConnection& connection, const std::shared_ptr<CFTPDir>& folder, Event* quitEvent,
                     std::optional<std::string> newPath) {
  FolderListing listing = ListFolder(connection, folder, std::move(newPath));
  if (listing.outcome == FolderListing::Outcome::Rerun) return false;
  HandOverListing(TheFrameBus(), std::move(listing), quitEvent);
  return true;
}

void HandOverListing(FrameBus* bus, FolderListing listing, Event* quitEvent) {
  std::shared_ptr<CFTPDir> folder = listing.folder.lock();
  if (!folder) return;
  if (!bus) {
    folder->AdoptListing(std::move(listing));
    return;
  }
  // The listing travels with the message and lives as long as it does; the
  // folder pointer only names the folder, which the document looks up.
  FrameMessage message(WM_DIRLISTED, 0, reinterpret_cast<intptr_t>(folder.get()));
  message.payload = FramePayload::Of(std::make_shared<FolderListing>(std::move(listing)));
  bus->Send(std::move(message), quitEvent);
}

}  // namespace tarn
