#include "output/DataDigest.h"

#include "output/NumberText.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <tuple>

namespace kv::output {

namespace {

// At most 24 characters for each key and NumberTextCapacity for each value.
constexpr qsizetype RowTextCapacity = 48 + report::ValueColumnCount * NumberTextCapacity;

// Writes the digested text of a row at `out`, at most RowTextCapacity characters; returns its end.
char *writeRow(char *out, const report::DataRow &r)
{
    out = std::to_chars(out, out + 24, r.vo).ptr;
    out = std::to_chars(out, out + 24, r.section).ptr;
    for (double v : r.gr) {
        char buffer[NumberTextCapacity];
        const size_t size = numberText(v, buffer);
        std::memcpy(out, buffer, size);
        out += size;
    }
    return out;
}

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
    QByteArray text(qsizetype(held.size()) * RowTextCapacity, Qt::Uninitialized);
    char *out = text.data();
    for (const report::DataRow *r : held) out = writeRow(out, *r);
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

QString organisationDigest(db::Connection &conn, long long id, int form)
{
    // The rows come in key order; they are digested as they come as long as their keys, as
    // the row type holds them, rise (a key that reads differently than SQL orders it may
    // not): otherwise they are read again, kept and ordered.
    QByteArray text;
    std::optional<std::tuple<int, int, int, long long>> last;
    bool rising = true;
    report::readDataRows(conn, id, form, [&](const report::DataRow &r) {
        if (!rising || !report::holdsData(r)) return;
        const std::tuple key{r.vo, r.section, r.row, r.dic};
        if (last && !(*last < key)) {
            rising = false;
            return;
        }
        last = key;
        const qsizetype at = text.size();
        if (text.capacity() - at < RowTextCapacity) text.reserve(std::max(2 * text.capacity(), at + RowTextCapacity));
        text.resize(at + RowTextCapacity);
        text.resize(writeRow(text.data() + at, r) - text.data());
    });
    if (!rising) return digestOf(report::readDataRows(conn, id, form), DigestScope::Organisation);
    return md5HexOf(text);
}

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
