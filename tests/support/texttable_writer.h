// Builds text-table files ("tab" format) for tests, plain or scrambled with the file's own key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

// The 6-byte text id group/number: FF group 00 00 high low.
Bytes TextId(uint8_t group, uint16_t number);

// The inverse of the reader's per-field descrambling: field byte i uses key[i % 255], and key
// positions at or past the key's size count as 0.
void ScrambleField(uint8_t* field, size_t size, const Bytes& key);
void DescrambleField(uint8_t* field, size_t size, const Bytes& key);

// A key table of the given size with bytes that differ from position to position.
Bytes MakeKey(size_t size, uint8_t seed = 0x5A);

class CTextTableWriter {
public:
    struct RECORD {
        Bytes id;
        std::vector<Bytes> pieces;
    };

    // Version 0x0100 writes a plain table; above it every field is scrambled with the key,
    // which is stored at the file's end followed by its 16-bit size.
    explicit CTextTableWriter(uint16_t version = 0x0100, Bytes key = {}, uint8_t idLength = 6);

    // One piece: the narrow text followed by a terminating zero.
    void AddText(const Bytes& id, const std::string& text);
    void AddRecord(const Bytes& id, std::vector<Bytes> pieces);

    // The whole file, index sorted by the plain ids.
    Bytes Build() const;
    bool WriteFile(const std::string& path) const;

    // Where things sit in the last built image (for damage cases).
    size_t IndexEntryOffset(size_t index) const { return 16 + index * (m_idLength + 4u); }
    size_t RecordOffset(size_t index) const { return index < m_recordOffsets.size() ? m_recordOffsets[index] : 0; }
    size_t KeyOffset() const { return m_keyOffset; }

private:
    uint16_t m_version;
    Bytes m_key;
    uint8_t m_idLength;
    std::vector<RECORD> m_records;
    mutable std::vector<size_t> m_recordOffsets;
    mutable size_t m_keyOffset = 0;
};

// Writes bytes to a file; true when all were written.
bool WriteBytes(const std::string& path, const Bytes& bytes);

}  // namespace vexa::test
