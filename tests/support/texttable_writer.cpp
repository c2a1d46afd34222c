// Builds text-table files ("tab" format) for tests, plain or scrambled with the file's own key.
#include "support/texttable_writer.h"

#include <algorithm>
#include <fstream>

namespace vexa::test {

namespace {

// Positions wrap every 255 bytes, and positions past the key's end count as 0. With a 100-byte
// key, i = 300 uses key[45] and i = 150 gets 0.
uint8_t KeyAt(const Bytes& key, size_t i)
{
    const size_t k = i % 255;
    return k < key.size() ? key[k] : 0;
}

void PutBE16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutBE32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

Bytes TextId(uint8_t group, uint16_t number)
{
    return {0xFF, group, 0x00, 0x00, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
}

// Each byte is XORed with its key byte, rotated left three bits and has one added mod 256: with
// key byte 0, 0x41 becomes 0x0A and then 0x0B. Key positions restart at 0 for every field.
void ScrambleField(uint8_t* field, size_t size, const Bytes& key)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = static_cast<uint8_t>(field[i] ^ KeyAt(key, i));
        field[i] = static_cast<uint8_t>(static_cast<uint8_t>((b << 3) | (b >> 5)) + 1);
    }
}

// The steps run in reverse order: subtract one, rotate right three, XOR. So 0x0B goes back to 0x0A
// and then to 0x41.
void DescrambleField(uint8_t* field, size_t size, const Bytes& key)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = static_cast<uint8_t>(field[i] - 1);
        field[i] = static_cast<uint8_t>(static_cast<uint8_t>((b << 5) | (b >> 3)) ^ KeyAt(key, i));
    }
}

// Key bytes are bits 16 to 23 of a linear congruential state seeded with seed, so size and seed
// fix the key.
Bytes MakeKey(size_t size, uint8_t seed)
{
    Bytes key(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        key[i] = static_cast<uint8_t>(x >> 16);
    }
    return key;
}

CTextTableWriter::CTextTableWriter(uint16_t version, Bytes key, uint8_t idLength)
    : m_version(version), m_key(std::move(key)), m_idLength(idLength)
{}

void CTextTableWriter::AddText(const Bytes& id, const std::string& text)
{
    Bytes piece(text.begin(), text.end());
    piece.push_back(0);
    AddRecord(id, {piece});
}

void CTextTableWriter::AddRecord(const Bytes& id, std::vector<Bytes> pieces)
{
    m_records.push_back({id, std::move(pieces)});
}

Bytes CTextTableWriter::Build() const
{
    const bool bScrambled = m_version > 0x0100;
    // Scrambles from start to the buffer's current end, so it must be called right after each
    // field is appended.
    auto field = [&](Bytes& out, size_t start) {
        if (bScrambled)
            ScrambleField(out.data() + start, out.size() - start, m_key);
    };

    // A stable sort of a copy: records with equal ids keep the order they were added in, and Build
    // stays const.
    std::vector<RECORD> records = m_records;
    std::stable_sort(records.begin(), records.end(), [](const RECORD& a, const RECORD& b) { return a.id < b.id; });

    // The header is never scrambled: the version sits low byte first at bytes 2 and 3, the id
    // length at byte 6, and the big-endian record count at bytes 12 to 15.
    Bytes out = {
        'A', 'T', static_cast<uint8_t>(m_version), static_cast<uint8_t>(m_version >> 8), 0, 0, m_idLength, 0, 0, 0,
        0,   0};
    PutBE32(out, static_cast<uint32_t>(records.size()));

    // With two records and 6-byte ids this is 16 + 2 × 10 = 36, where the first record's body
    // starts.
    const size_t nIndexEnd = 16 + records.size() * (m_idLength + 4u);
    Bytes body;
    m_recordOffsets.clear();
    for (const RECORD& r : records) {
        m_recordOffsets.push_back(nIndexEnd + body.size());
        body.push_back(static_cast<uint8_t>(r.pieces.size()));
        field(body, body.size() - 1);
        for (const Bytes& piece : r.pieces) {
            PutBE16(body, static_cast<uint16_t>(piece.size()));
            field(body, body.size() - 2);
            const size_t start = body.size();
            body.insert(body.end(), piece.begin(), piece.end());
            field(body, start);
        }
    }

    for (size_t i = 0; i < records.size(); ++i) {
        Bytes id = records[i].id;
        // Ids are padded with zeros or cut to the id length.
        id.resize(m_idLength, 0);
        size_t start = out.size();
        out.insert(out.end(), id.begin(), id.end());
        field(out, start);
        start = out.size();
        PutBE32(out, static_cast<uint32_t>(m_recordOffsets[i]));
        field(out, start);
    }
    out.insert(out.end(), body.begin(), body.end());

    // Also set for plain tables, where it is the file's end.
    m_keyOffset = out.size();
    if (bScrambled) {
        out.insert(out.end(), m_key.begin(), m_key.end());
        out.push_back(static_cast<uint8_t>(m_key.size()));
        out.push_back(static_cast<uint8_t>(m_key.size() >> 8));
    }
    return out;
}

bool CTextTableWriter::WriteFile(const std::string& path) const { return WriteBytes(path, Build()); }

// True only when the file opened and every byte was written and flushed.
bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace vexa::test
