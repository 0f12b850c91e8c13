// What the device is called and which identifiers it answers to. The vendor
// prefix is the deployment's reverse-DNS prefix, a build setting.
#pragma once

#ifndef QRB_VENDOR_PREFIX
#error "QRB_VENDOR_PREFIX must be defined by the build"
#endif

namespace conference {

inline constexpr char kBundleID[] = QRB_VENDOR_PREFIX ".studio.conference";
inline constexpr char kDeviceUID[] = QRB_VENDOR_PREFIX ".studio.conference.device";
inline constexpr char kModelUID[] = QRB_VENDOR_PREFIX ".studio.conference.model.v1";
// The name and manufacturer of every object.
inline constexpr char kName[] = "QRB Марло";

}  // namespace conference
