// A build without the Windows cross compiler carries no reader program.
#include "bookfile/reader_program.h"

namespace qw::bookfile {

common::ByteSpan readerProgram() { return {}; }

}  // namespace qw::bookfile
