// The resources of a Windows executable (PE32 or PE32+), read and written without the Windows
// API: the builder puts the book, the version record and the icon into the reader program, and
// the program opens a reader executable as a book by reading them back.
//
// Where they are (all little-endian; offsets in the file unless "RVA"):
//   0x3C           u32  offset of "PE\0\0", followed by the 20-byte file header
//                       (+2 u16 section count, +16 u16 optional header size)
//   optional hdr   +0 u16 magic 0x10B (PE32) / 0x20B (PE32+); +8 SizeOfInitializedData;
//                  +32 SectionAlignment; +36 FileAlignment; +56 SizeOfImage; +60 SizeOfHeaders;
//                  +64 CheckSum; +92/+108 number of data directories, the directories after it
//                  (8 bytes each: RVA, size; #2 the resources)
//   section table  after the optional header, 40 bytes each: name[8], VirtualSize,
//                  VirtualAddress, SizeOfRawData, PointerToRawData, …, Characteristics at +36
//
// The resource section (offsets relative to its start):
//   directory      16 bytes (+12 u16 named entries, +14 u16 id entries), then 8-byte entries:
//                  u32 name (high bit: offset of a name, else the id), u32 target (high bit:
//                  offset of a subdirectory, else of a data entry); named entries first, each
//                  group ascending
//   data entry     u32 RVA of the bytes, u32 size, u32 code page, u32 reserved
//   name           u16 length, then that many UTF-16 units
// Three levels: type -> name -> language.
//
// Writing lays the merged tree out as directories, data entries, names, then the data (each
// piece at an 8-byte boundary), as one section. When the resource section is the image's last
// section and ends the file it is rewritten in place; otherwise a new ".rsrc" section is
// appended after everything the file holds (the old one stays, unreferenced). The resource
// directory, SizeOfImage, SizeOfInitializedData, the section count and the checksum are updated.
//
// Reading validates everything: each failure is Corruption (NotSupported for a layout we do not
// write into) with its cause; a directory reached twice is a loop.
// Standard C++ only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "exebuilder/byte_sink.h"

namespace qw::exebuilder {

inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtRcData = 10;
inline constexpr std::uint16_t kRtGroupIcon = 14;
inline constexpr std::uint16_t kRtVersion = 16;
inline constexpr std::uint16_t kRtManifest = 24;
inline constexpr std::uint16_t kLanguageChinesePrc = 2052;
inline constexpr std::uint16_t kBookDataId = 100;  // RT_RCDATA
inline constexpr std::uint16_t kVersionId = 1;     // RT_VERSION
inline constexpr std::uint16_t kIconId = 1;        // RT_ICON

// A type or name: an id, or a name when `text` is not empty.
struct ResourceKey {
    std::uint16_t id = 0;
    std::u16string text;
    static ResourceKey of(std::uint16_t id) { return {id, {}}; }
    bool operator==(const ResourceKey&) const = default;
};

struct PeResource {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    common::ByteSpan data;  // into the image read, or the caller's bytes; must outlive the write
    // Data made while the program is written (a whole book, too large to hold twice): when set,
    // `data` is not used and this writes the bytes through the sink. It may rewrite, at offsets
    // from its own first byte, only bytes it has already written as zeros. At most one resource
    // is streamed; its bytes come last in the file.
    std::function<Status(const ByteSink&, const ByteRewrite&)> stream;
};

Result<std::vector<PeResource>> readPeResources(common::ByteSpan image);

// The bytes of one resource; NotFound when the image has none of that type, name and language.
Result<common::ByteSpan> findPeResource(common::ByteSpan image, std::uint16_t type, std::uint16_t name,
                                        std::uint16_t language);

// Writes the image with `updates` merged into its resources: each replaces a resource of the
// same type, name and language, or is added. Everything else of the image is kept. The image's
// resources are read as readPeResources reads them, with the same errors. With a streamed
// resource the headers are known only at the end: they are written first as placeholders and
// then rewritten (InvalidArgument without `rewrite`).
Status writePeWithResources(common::ByteSpan image, const std::vector<PeResource>& updates, const ByteSink& sink,
                            const ByteRewrite& rewrite = {});
Result<common::Bytes> withResources(common::ByteSpan image, const std::vector<PeResource>& updates);

// The first image of an ICO file (what becomes RT_ICON 1). Corruption for a file that is no
// icon, has no image, or whose first entry lies outside the file.
Result<common::ByteSpan> firstIconImage(common::ByteSpan ico);

}  // namespace qw::exebuilder
