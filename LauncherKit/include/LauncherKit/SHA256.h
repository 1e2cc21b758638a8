#pragma once
// SHA-256 through OpenSSL: incremental over a stream, or at once over bytes in memory.
#include <array>
#include <cstddef>
#include <string_view>

struct evp_md_ctx_st;

namespace LauncherKit {

using SHA256Digest = std::array<unsigned char, 32>;

// An incremental SHA-256. finish() starts the next digest, so one context serves many files.
// Throws std::bad_alloc when OpenSSL cannot make the context, std::runtime_error when it fails.
class SHA256Context {
public:
    SHA256Context();
    ~SHA256Context();
    SHA256Context(const SHA256Context&) = delete;
    SHA256Context& operator=(const SHA256Context&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    SHA256Digest finish();
    // Takes over the state of `other` (bytes fed so far), so a speculative update can be undone.
    void assign(const SHA256Context& other);

private:
    evp_md_ctx_st* context_;
};

SHA256Digest sha256(std::string_view bytes);

} // namespace LauncherKit
