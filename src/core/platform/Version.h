#pragma once
// The program's file version, kept in a fixed-information block inside the executable
// (see VersionInfo.cpp.in) and read back from the file the way a version resource is.

#include <QString>

#include <cstdint>

namespace kv {

struct FixedFileInfo {
    char key[16];            // "KV_VERSION_INFO" and a zero
    uint32_t signature;      // 0xFEEF04BD
    uint32_t structVersion;
    uint32_t fileVersionMS;  // major << 16 | minor
    uint32_t fileVersionLS;  // release << 16 | build
};

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

// Four decimal numbers joined by "."; "0.0.0.0" for a file without a version block
// or no file at all.
QString fileVersion(const QString &fileName);

}  // namespace kv
