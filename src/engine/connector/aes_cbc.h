#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

// AES-128-CBC with PKCS#7 padding, as HLS encrypts whole segments, decrypted
// as the bytes come: each whole block goes out as soon as the next one has
// begun, the last one is held back until the end, where its padding comes off.
// GnuTLS does the cipher.
class AesCbcDecryptor {
  public:
    using Block = std::array<uint8_t, 16>;

    // Null when the cipher cannot be had.
    static std::unique_ptr<AesCbcDecryptor> make(const Block& key, const Block& iv);
    ~AesCbcDecryptor();
    AesCbcDecryptor(const AesCbcDecryptor&) = delete;
    AesCbcDecryptor& operator=(const AesCbcDecryptor&) = delete;

    // Takes encrypted bytes; appends to `out` what of them can be decrypted yet.
    void push(const char* data, size_t size, std::string* out);
    // The bytes ended whole: appends the last block without its padding. False
    // when they were not whole blocks or the padding is not PKCS#7's: the last
    // whole block then goes out as it is, and a part of one is dropped.
    bool finish(std::string* out);
    // The bytes were cut short: the last whole block goes out as it is (it is
    // not the end, so it has no padding), a part of one is dropped.
    void cut(std::string* out);

  private:
    struct Cipher;
    explicit AesCbcDecryptor(std::unique_ptr<Cipher> cipher);
    void decryptBlocks(size_t count, std::string* out);

    std::unique_ptr<Cipher> cipher_;
    std::string pending_;  // encrypted bytes not decrypted yet: at most a block and a part
    Block held_{};         // the last decrypted block, until more comes or the end
    bool holding_ = false;
};

}  // namespace engine
