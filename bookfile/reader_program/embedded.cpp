// The stripped reader program, assembled straight into read-only data: a converter to a C++ array
// takes minutes over megabytes, .incbin no time at all. QW_READER_PROGRAM_FILE names the file.
#include "bookfile/reader_program.h"

#include <cstddef>

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global qw_reader_program_begin\n"
        "qw_reader_program_begin:\n"
        ".incbin \"" QW_READER_PROGRAM_FILE "\"\n"
        ".global qw_reader_program_end\n"
        "qw_reader_program_end:\n"
        ".previous\n");

extern "C" const std::byte qw_reader_program_begin[];
extern "C" const std::byte qw_reader_program_end[];

namespace qw::bookfile {

common::ByteSpan readerProgram()
{
    return {qw_reader_program_begin, static_cast<std::size_t>(qw_reader_program_end - qw_reader_program_begin)};
}

}  // namespace qw::bookfile
