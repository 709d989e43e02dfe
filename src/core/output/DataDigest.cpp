#include "output/DataDigest.h"

#include "output/NumberText.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kv::output {

namespace {

// The digested text of rows already read, as bytes.
QByteArray digestBytes(const std::vector<report::DataRow> &rows, DigestScope scope)
{
    std::vector<const report::DataRow *> held;
    held.reserve(rows.size());
    for (const report::DataRow &r : rows)
        if (report::holdsData(r)) held.push_back(&r);
    if (scope == DigestScope::Organisation)
        std::sort(held.begin(), held.end(), [](const report::DataRow *a, const report::DataRow *b) {
            return std::tie(a->vo, a->section, a->row, a->dic) < std::tie(b->vo, b->section, b->row, b->dic);
        });
    else
        std::sort(held.begin(), held.end(), [](const report::DataRow *a, const report::DataRow *b) {
            return std::tie(a->section, a->row, a->dic, a->vo) < std::tie(b->section, b->row, b->dic, b->vo);
        });
    // At most 24 characters for each key and NumberTextCapacity for each value.
    QByteArray text(qsizetype(held.size()) * qsizetype(48 + 28 * NumberTextCapacity), Qt::Uninitialized);
    char *out = text.data();
    char *const end = out + text.size();
    for (const report::DataRow *r : held) {
        out = std::to_chars(out, end, r->vo).ptr;
        out = std::to_chars(out, end, r->section).ptr;
        for (double v : r->gr) {
            char buffer[NumberTextCapacity];
            const size_t size = numberText(v, buffer);
            std::memcpy(out, buffer, size);
            out += size;
        }
    }
    text.resize(out - text.data());
    return text;
}

QString md5HexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

}  // namespace

QString digestText(const std::vector<report::DataRow> &rows, DigestScope scope)
{
    return QString::fromLatin1(digestBytes(rows, scope));
}

QString digestOf(const std::vector<report::DataRow> &rows, DigestScope scope) { return md5HexOf(digestBytes(rows, scope)); }

size_t SummedRows::KeyHash::operator()(const Key &k) const
{
    const auto &[vo, section, row, dic] = k;
    size_t h = static_cast<size_t>(dic) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<size_t>(static_cast<unsigned>(vo)) << 48) ^ (static_cast<size_t>(static_cast<unsigned>(section)) << 32) ^
         static_cast<size_t>(static_cast<unsigned>(row));
    return h ^ (h >> 29);
}

void SummedRows::add(const std::vector<report::DataRow> &rows)
{
    for (const report::DataRow &r : rows) {
        if (!report::holdsData(r)) continue;
        const auto [it, added] = m_sums.try_emplace({r.vo, r.section, r.row, r.dic}, r);
        if (!added)
            for (size_t k = 0; k < r.gr.size(); ++k) it->second.gr[k] += r.gr[k];
    }
}

std::vector<report::DataRow> SummedRows::rows() const
{
    std::vector<report::DataRow> rows;
    rows.reserve(m_sums.size());
    for (const auto &[key, row] : m_sums) rows.push_back(row);
    return rows;
}

QString SummedRows::digestText() const { return output::digestText(rows(), DigestScope::HeadWithBranches); }

QString SummedRows::digest() const { return digestOf(rows(), DigestScope::HeadWithBranches); }

}  // namespace kv::output
