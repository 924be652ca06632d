// SPDX-License-Identifier: GPL-3.0-or-later
#include "Header.h"

#include "Bytes.h"

namespace pdx::detail {

void throwCorrupt(const std::string& fileName, const std::string& what)
{
    throw Error(ErrorCode::Corrupt, "Die Tabelle \"" + fileName + "\" ist beschädigt: " + what,
                fileName);
}

bool fieldTypeFromCode(std::uint8_t code, FieldType& type)
{
    switch (code) {
    case 0x01:
        type = FieldType::Alpha;
        return true;
    case 0x02:
        type = FieldType::Date;
        return true;
    case 0x03:
        type = FieldType::Short;
        return true;
    case 0x04:
        type = FieldType::Long;
        return true;
    case 0x05:
        type = FieldType::Currency;
        return true;
    case 0x06:
        type = FieldType::Number;
        return true;
    case 0x09:
        type = FieldType::Logical;
        return true;
    case 0x0C:
        type = FieldType::Memo;
        return true;
    case 0x0D:
        type = FieldType::Blob;
        return true;
    case 0x0E:
        type = FieldType::FmtMemo;
        return true;
    case 0x0F:
        type = FieldType::Ole;
        return true;
    case 0x10:
        type = FieldType::Graphic;
        return true;
    case 0x14:
        type = FieldType::Time;
        return true;
    case 0x15:
        type = FieldType::Timestamp;
        return true;
    case 0x16:
        type = FieldType::AutoInc;
        return true;
    case 0x17:
        type = FieldType::Bcd;
        return true;
    case 0x18:
        type = FieldType::Bytes;
        return true;
    default:
        return false;
    }
}

std::uint8_t fieldTypeCode(FieldType type)
{
    switch (type) {
    case FieldType::Alpha:
        return 0x01;
    case FieldType::Date:
        return 0x02;
    case FieldType::Short:
        return 0x03;
    case FieldType::Long:
        return 0x04;
    case FieldType::Currency:
        return 0x05;
    case FieldType::Number:
        return 0x06;
    case FieldType::Logical:
        return 0x09;
    case FieldType::Memo:
        return 0x0C;
    case FieldType::Blob:
        return 0x0D;
    case FieldType::FmtMemo:
        return 0x0E;
    case FieldType::Ole:
        return 0x0F;
    case FieldType::Graphic:
        return 0x10;
    case FieldType::Time:
        return 0x14;
    case FieldType::Timestamp:
        return 0x15;
    case FieldType::AutoInc:
        return 0x16;
    case FieldType::Bcd:
        return 0x17;
    case FieldType::Bytes:
        return 0x18;
    }
    return 0;
}

int recordBytes(FieldType type, int descriptorSize)
{
    // A BCD descriptor gives the number of decimals; the field itself is always 17 bytes.
    return type == FieldType::Bcd ? 17 : descriptorSize;
}

namespace {

// The size a descriptor must have, or 0 when it varies.
int fixedSize(FieldType type)
{
    switch (type) {
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoInc:
        return 4;
    case FieldType::Short:
        return 2;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp:
        return 8;
    case FieldType::Logical:
        return 1;
    default:
        return 0;
    }
}

} // namespace

bool descriptorSizeValid(FieldType type, int size)
{
    if (int fixed = fixedSize(type))
        return size == fixed;
    switch (type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
        return size >= 1 && size <= 255;
    // A blob field keeps a leader of up to 240 bytes of its data in the record, then the
    // ten bytes that point into the .MB file; the size counts both. Only a plain memo needs
    // a leader of at least one byte; the formatted memo, binary, OLE and graphic kinds may
    // keep none.
    case FieldType::Memo:
        return size >= 11 && size <= 250;
    case FieldType::FmtMemo:
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
        return size >= 10 && size <= 250;
    case FieldType::Bcd:
        return size >= 0 && size <= 32;
    default:
        return false;
    }
}

namespace {

int formatLevelOf(int versionByte)
{
    if (versionByte <= 4)
        return 3;
    if (versionByte <= 9)
        return 4;
    if (versionByte <= 11)
        return 5;
    return 7;
}

// Reads a NUL-terminated string inside [pos, end); false when it does not end there.
bool readCString(const std::vector<std::uint8_t>& b, std::size_t& pos, std::size_t end,
                 std::string& out)
{
    out.clear();
    while (pos < end && b[pos] != 0)
        out += static_cast<char>(b[pos++]);
    if (pos >= end)
        return false;
    ++pos;
    return true;
}

bool plausibleSortName(const std::string& s)
{
    if (s.empty() || s.size() > 40)
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

} // namespace

bool Header::hasExtendedHeader() const
{
    // Level 4+ tables and their secondary index data files carry the block at 0x58..0x77;
    // primary indexes and .Ynn files never do.
    return fileVersion >= 5 && (isTable() || isSecondaryEntries());
}

int declaredHeaderSize(const std::uint8_t* first4, std::uint64_t fileSize)
{
    int size = le16(first4 + hdr::HeaderSize);
    if (static_cast<std::uint64_t>(size) > fileSize)
        return static_cast<int>(fileSize);
    return size;
}

std::uint8_t sortOrderCode(const std::string& name)
{
    if (name == "ascii")
        return 0x00;
    if (name == "intl")
        return 0xB7;
    if (name == "nordan")
        return 0x82;
    if (name == "nordan40")
        return 0xE6;
    if (name == "swedfin")
        return 0xF0;
    return 0x00;
}

namespace {

// The fixed part of the header (its first 0x58 bytes, 0x78 with the extended part): sizes,
// file type, block counts, version, encryption and code page, each checked against the file.
void readFixedPart(Header& h, int& numFields, const std::vector<std::uint8_t>& b,
                   std::uint64_t fileSize, const std::string& fileName)
{
    if (b.size() < 0x58)
        throwCorrupt(fileName, "der Dateikopf ist unvollständig.");
    h.recordSize = le16(&b[hdr::RecordSize]);
    h.headerSize = le16(&b[hdr::HeaderSize]);
    const int fileType = b[hdr::FileType];
    int code = b[hdr::BlockSizeCode];
    if (h.headerSize < 0x58 || static_cast<std::size_t>(h.headerSize) != b.size())
        throwCorrupt(fileName, "die Größe des Dateikopfs ist ungültig.");
    if (fileType > kLastHeaderFileType)
        throwCorrupt(fileName, "unbekannter Dateityp " + std::to_string(fileType) + ".");
    h.fileType = static_cast<HeaderFileType>(fileType);
    if (!(code == 1 || code == 2 || code == 3 || code == 4 || code == 8 || code == 16 ||
          code == 32))
        throwCorrupt(fileName, "ungültige Blockgröße (Code " + std::to_string(code) + ").");
    h.blockSize = code * 1024;
    if (h.recordSize < 1 || h.recordSize > h.blockSize - 6)
        throwCorrupt(fileName, "ungültige Satzlänge " + std::to_string(h.recordSize) + ".");
    h.numRecords = le32(&b[hdr::NumRecords]);
    h.usedBlocks = le16(&b[hdr::UsedBlocks]);
    h.fileBlocks = le16(&b[hdr::FileBlocks]);
    h.firstBlock = le16(&b[hdr::FirstBlock]);
    h.lastBlock = le16(&b[hdr::LastBlock]);
    h.indexRoot = le16(&b[hdr::IndexRoot]);
    h.indexLevels = b[hdr::IndexLevels];
    numFields = le16(&b[hdr::NumFields]);
    h.keyFields = le16(&b[hdr::KeyFields]);
    h.sortOrderCode = b[hdr::SortOrder];
    h.fileVersion = b[hdr::FileVersion];
    if (h.fileVersion < 3 || h.fileVersion > 12)
        throw Error(ErrorCode::Unsupported,
                    "Die Tabelle \"" + fileName + "\" hat ein unbekanntes Dateiformat (Version " +
                        std::to_string(h.fileVersion) + ").",
                    fileName);
    h.formatLevel = formatLevelOf(h.fileVersion);
    h.autoInc = le32(&b[hdr::AutoInc]);
    h.firstFreeBlock = le16(&b[hdr::FirstFreeBlock]);
    const bool extended = h.hasExtendedHeader();
    if (extended && b.size() < 0x78)
        throwCorrupt(fileName, "der Dateikopf ist unvollständig.");
    h.encryption = extended ? le32(&b[hdr::Encryption2]) : le32(&b[hdr::Encryption1]);
    h.codePage = extended ? le16(&b[hdr::CodePage]) : 0;

    // A table has 1..255 fields; an index file at least its key.
    if (numFields < 1 || numFields > 255)
        throwCorrupt(fileName, "ungültige Anzahl Felder " + std::to_string(numFields) + ".");
    if (h.isTable() && h.keyFields > numFields)
        throwCorrupt(fileName, "mehr Schlüsselfelder als Felder.");

    // Counts of blocks must fit into the bytes the file really has.
    std::uint64_t dataBytes = fileSize > static_cast<std::uint64_t>(h.headerSize)
                                  ? fileSize - static_cast<std::uint64_t>(h.headerSize)
                                  : 0;
    std::uint64_t blocksInFile = (dataBytes + h.blockSize - 1) / h.blockSize;
    if (static_cast<std::uint64_t>(h.fileBlocks) > blocksInFile)
        throwCorrupt(fileName, "der Dateikopf nennt " + std::to_string(h.fileBlocks) +
                                   " Blöcke, die Datei enthält nur " +
                                   std::to_string(blocksInFile) + ".");
}

// The field descriptors (type code and size, two bytes each) from pos; the record's layout.
void readFieldDescriptors(Header& h, std::size_t pos, int numFields,
                          const std::vector<std::uint8_t>& b, const std::string& fileName)
{
    if (pos + 2u * numFields > b.size())
        throwCorrupt(fileName, "die Feldbeschreibungen reichen über den Dateikopf hinaus.");
    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        FieldInfo f;
        f.typeCode = b[pos + 2 * i];
        int size = b[pos + 2 * i + 1];
        if (!fieldTypeFromCode(f.typeCode, f.type))
            throwCorrupt(fileName, "Feld " + std::to_string(i + 1) + " hat den unbekannten Typ " +
                                       std::to_string(f.typeCode) + ".");
        if (!descriptorSizeValid(f.type, size))
            throwCorrupt(fileName, "Feld " + std::to_string(i + 1) + " hat die unmögliche Größe " +
                                       std::to_string(size) + ".");
        if (f.type == FieldType::Bcd)
            f.decimals = size;
        f.size = recordBytes(f.type, size);
        f.offset = offset;
        offset += f.size;
        h.fields.push_back(std::move(f));
    }
    int expected = offset + (h.isIndexTree() ? 6 : 0);
    if (expected != h.recordSize)
        throwCorrupt(fileName, "die Satzlänge " + std::to_string(h.recordSize) +
                                   " passt nicht zu den Feldern (" + std::to_string(expected) +
                                   ").");
}

// After the descriptors: the table name, the field names and the sort order's name.
void readNames(Header& h, std::size_t pos, int numFields, const std::vector<std::uint8_t>& b,
               const std::string& fileName)
{
    // Index files other than .Xnn end their header after the table name.
    const bool hasNames = h.isTable() || h.isSecondaryEntries();
    std::size_t nameLen = h.fileVersion >= 12 ? 261 : 79;
    pos += 4; // table name pointer (meaningful only in memory)
    if (hasNames)
        pos += 4u * numFields; // field name pointers (ditto)
    if (pos + nameLen > b.size()) {
        if (hasNames)
            throwCorrupt(fileName, "die Feldnamen fehlen im Dateikopf.");
        return;
    }
    {
        std::size_t p = pos;
        std::string name;
        readCString(b, p, pos + nameLen, name);
        h.tableName = name;
    }
    pos += nameLen;
    if (!hasNames)
        return;
    for (int i = 0; i < numFields; ++i) {
        if (!readCString(b, pos, b.size(), h.fields[i].name))
            throwCorrupt(fileName, "die Feldnamen reichen über den Dateikopf hinaus.");
    }
    // Field numbers follow (encrypted tables put one crypt byte per field before them),
    // then the sort order's name. Both are optional in old headers.
    for (std::size_t skip : {std::size_t{0}, static_cast<std::size_t>(numFields)}) {
        std::size_t p = pos + skip + 2u * numFields;
        std::string sort;
        if (p < b.size() && readCString(b, p, b.size(), sort) && plausibleSortName(sort)) {
            h.sortOrder = sort;
            break;
        }
    }
}

} // namespace

Header parseHeader(const std::vector<std::uint8_t>& b, std::uint64_t fileSize,
                   const std::string& fileName)
{
    Header h;
    int numFields = 0;
    readFixedPart(h, numFields, b, fileSize, fileName);
    const std::size_t descriptors = h.hasExtendedHeader() ? 0x78 : 0x58;
    readFieldDescriptors(h, descriptors, numFields, b, fileName);
    readNames(h, descriptors + 2u * numFields, numFields, b, fileName);
    return h;
}

} // namespace pdx::detail
