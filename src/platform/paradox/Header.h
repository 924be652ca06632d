// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file header of a table (.DB) or of an index file (.PX, .Xnn, .Ynn): the fixed part,
// the field descriptors, field names and sort order. Parsing checks every count and offset
// against the bytes actually present; building produces the header of a new file.

#include "Paradox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pdx::detail {

// Offsets in the fixed part of the header.
namespace hdr {
constexpr int RecordSize = 0x00;
constexpr int HeaderSize = 0x02;
constexpr int FileType = 0x04;
constexpr int BlockSizeCode = 0x05;
constexpr int NumRecords = 0x06;
constexpr int UsedBlocks = 0x0A;
constexpr int FileBlocks = 0x0C;
constexpr int FirstBlock = 0x0E;
constexpr int LastBlock = 0x10;
constexpr int IndexRoot = 0x1E;   // index files: block number of the root
constexpr int IndexLevels = 0x20; // index files: number of levels
constexpr int NumFields = 0x21;
constexpr int KeyFields = 0x23;
constexpr int Encryption1 = 0x25;
constexpr int SortOrder = 0x29;
constexpr int ChangeCount1 = 0x2D;
constexpr int ChangeCount2 = 0x2E;
constexpr int WriteProtected = 0x38;
constexpr int FileVersion = 0x39;
constexpr int MaxBlocks = 0x3A;
constexpr int AutoInc = 0x49;
constexpr int FirstFreeBlock = 0x4D;
constexpr int FileVersion2 = 0x58;
constexpr int FileVersion3 = 0x5A;
constexpr int Encryption2 = 0x5C;
constexpr int HiFieldId = 0x64;
constexpr int CodePage = 0x6A;
constexpr int ChangeCount4 = 0x70;
} // namespace hdr

enum class FileKind { KeyedTable = 0, PrimaryIndex = 1, UnkeyedTable = 2 };

struct FieldInfo {
    std::string name;
    FieldType type = FieldType::Alpha;
    std::uint8_t typeCode = 0;
    int size = 0;     // bytes in the record
    int offset = 0;   // within the record
    int decimals = 0; // BCD only
};

// What a file is, by the header's file type byte (hdr::FileType). Types 3, 5, 6 and 8 hold the
// entries of a secondary index, 1, 4 and 7 are index trees, whose records end in the 6 bytes
// of a block pointer and counts.
enum class HeaderFileType : std::uint8_t {
    KeyedTable = 0,                  // .DB with a primary key
    PrimaryIndex = 1,                // .PX
    UnkeyedTable = 2,                // .DB without
    SecondaryEntries = 3,            // .Xnn
    SecondaryTree = 4,               // .Ynn
    IncrementalSecondaryEntries = 5, // .Xnn
    CompositeEntries = 6,            // .XGn
    CompositeTree = 7,               // .YGn
    IncrementalCompositeEntries = 8, // .XGn
};
inline constexpr int kLastHeaderFileType = 8;

struct Header {
    std::vector<std::uint8_t> raw; // the header bytes as read (headerSize of them)
    int recordSize = 0;
    int headerSize = 0;
    HeaderFileType fileType = HeaderFileType::KeyedTable;
    int blockSize = 0;
    std::uint32_t numRecords = 0;
    int usedBlocks = 0;
    int fileBlocks = 0;
    int firstBlock = 0;
    int lastBlock = 0;
    int keyFields = 0;
    std::uint32_t encryption = 0;
    int fileVersion = 0; // the raw version byte
    int formatLevel = 0; // 3, 4, 5 or 7
    std::uint32_t autoInc = 0;
    int firstFreeBlock = 0;
    int codePage = 0; // 0 when the header does not say
    int sortOrderCode = 0;
    std::string sortOrder; // name as stored, e.g. "ascii"; empty when absent
    std::string tableName;
    std::vector<FieldInfo> fields;
    // Index files only.
    int indexRoot = 0;
    int indexLevels = 0;

    bool isTable() const
    {
        return fileType == HeaderFileType::KeyedTable || fileType == HeaderFileType::UnkeyedTable;
    }
    bool isKeyed() const { return fileType == HeaderFileType::KeyedTable; }
    bool isPrimaryIndex() const { return fileType == HeaderFileType::PrimaryIndex; }
    // .Xnn and .XGn: the entries of a secondary index.
    bool isSecondaryEntries() const
    {
        using T = HeaderFileType;
        return fileType == T::SecondaryEntries || fileType == T::IncrementalSecondaryEntries ||
               fileType == T::CompositeEntries || fileType == T::IncrementalCompositeEntries;
    }
    // .PX, .Ynn and .YGn: trees whose records end in a block pointer and counts.
    bool isIndexTree() const
    {
        using T = HeaderFileType;
        return fileType == T::PrimaryIndex || fileType == T::SecondaryTree ||
               fileType == T::CompositeTree;
    }
    bool hasExtendedHeader() const; // the 0x58..0x77 part of level 4+ tables
    int recordsPerBlock() const { return (blockSize - 6) / recordSize; }
};

// Field type from its descriptor code; false for codes the format does not define.
bool fieldTypeFromCode(std::uint8_t code, FieldType& type);
std::uint8_t fieldTypeCode(FieldType type);
// Record bytes of a field from its descriptor size.
int recordBytes(FieldType type, int descriptorSize);
// Whether a descriptor size is one the format allows for the type (for BCD: the decimals).
bool descriptorSizeValid(FieldType type, int size);

// Parses and checks the header bytes. fileSize is the size of the whole file; throws Corrupt
// or Unsupported with a message naming fileName.
Header parseHeader(const std::vector<std::uint8_t>& bytes, std::uint64_t fileSize,
                   const std::string& fileName);
// How many header bytes to read: the size the file declares, bounded by the file.
int declaredHeaderSize(const std::uint8_t* first4, std::uint64_t fileSize);

// Sort order names and codes.
std::uint8_t sortOrderCode(const std::string& name);

[[noreturn]] void throwCorrupt(const std::string& fileName, const std::string& what);

} // namespace pdx::detail
