// The reader program (qwreader.exe) this build carries, which the builder writes out before it
// adds the book. Defined by the library qw_reader_program: the Windows reader built by mingw-w64
// and stripped, or nothing when the build had no cross compiler (a build of a reader then fails
// with a clear message). Only the programs link it; the session takes the bytes as an argument.
#pragma once

#include "common/bytes.h"

namespace qw::bookfile {

// Empty when this build carries no reader program.
common::ByteSpan readerProgram();

}  // namespace qw::bookfile
