#include "book_resource.h"

#include "common/packed_blob.h"

namespace qw::reader {

Result<common::Bytes> readOwnBookData(HMODULE module)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kBookResourceId), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!found)
        return Status::notFound("the program carries no book (resource RT_RCDATA 100 is missing)");
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0)
        return Status::corruption("the book resource RT_RCDATA 100 is empty or cannot be loaded");
    const common::ByteSpan packed(static_cast<const std::byte*>(bytes), size);
    if (!common::isPackedBlob(packed))
        return Status::corruption("the book resource RT_RCDATA 100 is not packed book data");
    common::Bytes data = common::unpackBlob(packed);
    if (data.empty())
        return Status::corruption("the book resource RT_RCDATA 100 is damaged (it does not unpack)");
    return data;
}

}  // namespace qw::reader
