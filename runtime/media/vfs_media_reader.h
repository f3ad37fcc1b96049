// A media reader over an open Vfs file, so that movies inside "data.rfi" decode as loose files do.
// It closes the file when it goes.
#pragma once

#include "platform/media/media.h"
#include "runtime/files/vfs.h"

#include <cstdint>

class VfsMediaReader final : public MediaReader {
public:
    explicit VfsMediaReader(VfsHandle handle) : handle_(handle), size_(Vfs::size(handle)) {}
    ~VfsMediaReader() override { Vfs::close(handle_); }
    VfsMediaReader(const VfsMediaReader&) = delete;
    VfsMediaReader& operator=(const VfsMediaReader&) = delete;

    int read(void* buffer, int n) override { return Vfs::read(handle_, buffer, n); }
    int seek(std::int64_t offset) override {
        if (offset < 0 || offset > size_) return -1;
        Vfs::seek(handle_, 0, static_cast<int>(offset));
        return 0;
    }
    std::int64_t size() override { return size_; }

private:
    VfsHandle handle_;
    std::int64_t size_;
};
