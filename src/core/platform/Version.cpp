#include "platform/Version.h"

#include <QFile>

#include <cstring>

namespace kv {

QString fileVersion(const QString &fileName)
{
    const QString none = QStringLiteral("0.0.0.0");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return none;
    const qint64 size = file.size();
    if (size < qint64(sizeof(FixedFileInfo))) return none;
    const uchar *data = file.map(0, size);
    if (!data) return none;

    // The key is assembled here so that this function's own text never matches it.
    char key[16] = {};
    std::memcpy(key, "KV_VERSION", 10);
    std::memcpy(key + 10, "_INFO", 5);

    // end is the last position at which a whole record still fits, so every copy below stays
    // inside the mapping.
    const uchar *end = data + size - sizeof(FixedFileInfo);
    for (const uchar *p = data; p <= end;) {
        // memchr jumps to the next 'K', the key's first byte, instead of testing every offset.
        const void *hit = std::memchr(p, 'K', size_t(end - p) + 1);
        if (!hit) break;
        p = static_cast<const uchar *>(hit);
        FixedFileInfo info;
        std::memcpy(&info, p, sizeof info);
        // The 16-byte comparison takes in the key's trailing zero, so a longer name that starts
        // with the same letters does not match.
        if (std::memcmp(info.key, key, sizeof key) == 0 && info.signature == kFixedFileInfoSignature) {
            // Each 32-bit half holds two numbers, high 16 bits first: a fileVersionMS of
            // 0x00090004 gives "9.4".
            return QStringLiteral("%1.%2.%3.%4")
                .arg(info.fileVersionMS >> 16)
                .arg(info.fileVersionMS & 0xFFFF)
                .arg(info.fileVersionLS >> 16)
                .arg(info.fileVersionLS & 0xFFFF);
        }
        ++p;
    }
    return none;
}

}  // namespace kv
