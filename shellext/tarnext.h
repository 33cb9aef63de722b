/* The copy hook library's interface, in C so any program can load it.
 *
 * The library serves one class, the Tarnwick shell extension, whose one
 * interface besides IUnknown is ICopyHookA. A caller asks DllGetClassObject
 * for the class factory, the factory for the extension, and calls
 * CopyCallback before it copies, moves, renames or deletes a folder. The
 * hook watches for one thing only: a copy of a folder to a destination whose
 * last component is exactly "tarndrop". It then writes the destination path
 * and CR LF into "tarndrop.dir" inside the source folder and answers
 * cancel. Every other operation is let through.
 *
 * Every object starts with a pointer to its function table, so an object
 * pointer can be handed around as `void*` and used through any of the
 * tables below (each begins with the IUnknown functions).
 *
 * Trace lines go to standard error when the environment variable
 * TARNEXT_DEBUG is set (to anything), else nowhere. */
#ifndef TARNEXT_H
#define TARNEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TarnResult;

#define TARN_S_OK ((TarnResult)0)
#define TARN_S_FALSE ((TarnResult)1)
#define TARN_E_NOTIMPL ((TarnResult)0x80004001u)
#define TARN_E_NOINTERFACE ((TarnResult)0x80004002u)
#define TARN_E_POINTER ((TarnResult)0x80004003u)
#define TARN_E_OUTOFMEMORY ((TarnResult)0x8007000Eu)
#define TARN_CLASS_E_NOAGGREGATION ((TarnResult)0x80040110u)
#define TARN_CLASS_E_CLASSNOTAVAILABLE ((TarnResult)0x80040111u)

/* The shell's folder operations, as CopyCallback receives them. */
#define TARN_FO_MOVE 1u
#define TARN_FO_COPY 2u
#define TARN_FO_DELETE 3u
#define TARN_FO_RENAME 4u

/* CopyCallback's answers: go on with the operation, or cancel it. */
#define TARN_IDCANCEL 2u
#define TARN_IDYES 6u

/* A file attribute the caller passes for folders. */
#define TARN_FILE_ATTRIBUTE_DIRECTORY 0x10u

typedef struct TarnGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} TarnGuid;

/* {eb9ebda0-b3e7-11cf-81c9-0000c0aa665f} */
static const TarnGuid TARN_CLSID_ShellExtension = {
    0xeb9ebda0u, 0xb3e7u, 0x11cfu, {0x81, 0xc9, 0x00, 0x00, 0xc0, 0xaa, 0x66, 0x5f}};
/* {00000000-0000-0000-C000-000000000046} */
static const TarnGuid TARN_IID_IUnknown = {0x00000000u, 0x0000u, 0x0000u, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
/* {00000001-0000-0000-C000-000000000046} */
static const TarnGuid TARN_IID_IClassFactory = {0x00000001u, 0x0000u, 0x0000u, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
/* {000214EF-0000-0000-C000-000000000046} */
static const TarnGuid TARN_IID_ICopyHookA = {0x000214efu, 0x0000u, 0x0000u, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

typedef struct TarnUnknownTable {
  TarnResult (*QueryInterface)(void* self, const TarnGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
} TarnUnknownTable;

typedef struct TarnClassFactoryTable {
  TarnResult (*QueryInterface)(void* self, const TarnGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  TarnResult (*CreateInstance)(void* self, void* outer, const TarnGuid* iid, void** out);
  TarnResult (*LockServer)(void* self, int lock);
} TarnClassFactoryTable;

typedef struct TarnCopyHookTable {
  TarnResult (*QueryInterface)(void* self, const TarnGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  /* window: the caller's window handle (may be null); operation: TARN_FO_*;
   * paths: NUL-terminated, "/" separated, folders without a trailing "/".
   * Returns TARN_IDYES or TARN_IDCANCEL. */
  uint32_t (*CopyCallback)(void* self, void* window, uint32_t operation, uint32_t flags, const char* source,
                           uint32_t sourceAttributes, const char* destination, uint32_t destinationAttributes);
} TarnCopyHookTable;

/* The object layout every interface pointer points to. */
typedef struct TarnObject {
  const void* table;
} TarnObject;

/* The exported entry points, and their types for dlsym. */
TarnResult DllGetClassObject(const TarnGuid* clsid, const TarnGuid* iid, void** out);
TarnResult DllCanUnloadNow(void);
/* How many factories and extensions are alive now. */
long TarnextLiveObjects(void);

typedef TarnResult (*TarnDllGetClassObjectFn)(const TarnGuid* clsid, const TarnGuid* iid, void** out);
typedef TarnResult (*TarnDllCanUnloadNowFn)(void);
typedef long (*TarnextLiveObjectsFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* TARNEXT_H */
