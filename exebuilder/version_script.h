// The version record of a reader executable (RT_VERSION 1): first written as a resource-script
// text, then compiled to the VS_VERSIONINFO bytes Windows shows in a file's properties.
//
// Script (lines joined by CR LF; Chinese form shown, the English one has 040904b0 and 0x0409):
//   FILEVERSION 1,0,0,0
//   PRODUCTVERSION <value, here empty>
//   FILEOS 0x4
//   FILETYPE 0x1
//   {
//   BLOCK "StringFileInfo"
//   {
//   BLOCK "080404b0"
//   {
//   VALUE "Comments", "<link>"          one line per non-empty value, in the order of kVersionKeys
//   }
//   }
//   BLOCK "VarFileInfo"
//   {
//   VALUE "Translation", 0x0804 0x04B0
//   }
//   }
// A double quote inside a value is written twice, as resource compilers read it; a line break
// becomes a space, since it would end the line.
//
// Compiled record: every node is
//   offset  size  field
//        0     2  wLength       the node with its children, without the padding after it
//        2     2  wValueLength  VS_FIXEDFILEINFO: 52; a string: UTF-16 units of the value with its
//                               terminator and padding; Translation: 4; a block: 0
//        4     2  wType         1
//        6     …  key           UTF-16 with terminator, then padding to a 4-byte boundary
//        …     …  value         then padding to a 4-byte boundary
//        …     …  children
// Root "VS_VERSION_INFO" holds VS_FIXEDFILEINFO (13 little-endian u32: signature 0xFEEF04BD,
// struct version 1, file version MS/LS, product version MS/LS, flags mask 0x3F, flags 0, OS,
// type, subtype 0, date MS/LS 0), then "StringFileInfo" with one string table, then
// "VarFileInfo" with "Translation". A version is a.b.c.d from four comma-separated decimal parts
// (MS = a << 16 | b, LS = c << 16 | d); anything with fewer parts is 0 and 0. FILEOS and FILETYPE
// are hexadecimal, with or without "0x".
// Standard C++ only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/status.h"

namespace qw::exebuilder {

// The builder's fields; texts UTF-8.
struct VersionFields {
    std::string version = "1,0,0,0";
    std::string productVersion;  // the builder gives none
    std::string name;            // ProductName
    std::string author;          // CompanyName
    std::string link;            // Comments
    std::string description;     // FileDescription
    std::string copyright;       // LegalCopyright
};

enum class ScriptLanguage { Chinese, English };

// The keys of the string table in script order.
inline constexpr std::array<std::string_view, 12> kVersionKeys = {
    "Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "PrivateBuild", "ProductName", "ProductVersion", "SpecialBuild"};

std::string versionScript(const VersionFields& fields, ScriptLanguage language = ScriptLanguage::Chinese);

// "a,b,c,d" -> {a << 16 | b, c << 16 | d}; {0, 0} unless there are at least four parts.
std::array<std::uint32_t, 2> versionNumbers(std::string_view text);

// Compiles a script of the form above. InvalidArgument for a script it cannot read (a block
// left open, an unknown statement).
Result<common::Bytes> compileVersionScript(std::string_view script);

}  // namespace qw::exebuilder
