// Apple events: target descriptors and the automation permission check.
// What the user allowed is set by tests (sim/automation.h).
#pragma once
#include <CoreFoundation/CFBase.h>
#include <stddef.h>
#include <stdint.h>

typedef int16_t OSErr;
typedef FourCharCode DescType;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;

typedef struct OpaqueAEDataStorageType* AEDataStorageType;
typedef AEDataStorageType* AEDataStorage;
typedef struct AEDesc {
  DescType descriptorType;
  AEDataStorage dataHandle;
} AEDesc;
typedef AEDesc AEAddressDesc;

enum : FourCharCode {
  typeApplicationBundleID = 0x62756e64,  // 'bund'
  typeWildCard = 0x2a2a2a2a,             // '****'
  typeNull = 0x6e756c6c,                 // 'null'
};

enum : OSStatus {
  paramErr = -50,
  procNotFound = -600,
  errAEEventNotPermitted = -1743,
  errAEEventWouldRequireUserConsent = -1744,
};

#ifdef __cplusplus
extern "C" {
#endif

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, size_t dataSize, AEDesc* result);
OSErr AEDisposeDesc(AEDesc* theAEDesc);
// Whether this process may send `theAEEventClass`/`theAEEventID` to the
// target; asks the user when `askUserIfNeeded` and the user was never asked.
OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass theAEEventClass,
                                               AEEventID theAEEventID, bool askUserIfNeeded);

#ifdef __cplusplus
}
#endif
