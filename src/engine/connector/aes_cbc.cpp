/*
 * Decrypts a byte stream through one GnuTLS handle, whatever sizes the pieces come in. push queues
 * the bytes and decrypts the whole blocks among them; the newest plain block stays in held_, since
 * only the end of the data tells whether it carries padding. finish or cut then empties held_ and
 * pending_ but leaves the handle's chaining where it was, so one object serves one stream.
 */
#include "engine/connector/aes_cbc.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstring>

namespace engine {

struct AesCbcDecryptor::Cipher {
    gnutls_cipher_hd_t handle = nullptr;
    ~Cipher() {
        if (handle != nullptr) {
            gnutls_cipher_deinit(handle);
        }
    }
};

std::unique_ptr<AesCbcDecryptor> AesCbcDecryptor::make(const Block& key, const Block& iv) {
    auto cipher = std::make_unique<Cipher>();
    Block k = key;
    Block v = iv;
    gnutls_datum_t keyDatum{k.data(), static_cast<unsigned>(k.size())};
    gnutls_datum_t ivDatum{v.data(), static_cast<unsigned>(v.size())};
    if (gnutls_cipher_init(&cipher->handle, GNUTLS_CIPHER_AES_128_CBC, &keyDatum, &ivDatum) < 0) {
        // Cleared so that ~Cipher does not deinit a handle that was never set up.
        cipher->handle = nullptr;
        return nullptr;
    }
    return std::unique_ptr<AesCbcDecryptor>(new AesCbcDecryptor(std::move(cipher)));
}

AesCbcDecryptor::AesCbcDecryptor(std::unique_ptr<Cipher> cipher) : cipher_(std::move(cipher)) {}

AesCbcDecryptor::~AesCbcDecryptor() = default;

// Decrypts the first `count` whole blocks waiting: all of them go out but the
// last, which is held.
void AesCbcDecryptor::decryptBlocks(size_t count, std::string* out) {
    if (count == 0) {
        return;
    }
    const size_t bytes = count * held_.size();
    std::string plain(bytes, '\0');
    // CBC keeps its chaining in the handle from call to call.
    if (gnutls_cipher_decrypt2(cipher_->handle, pending_.data(), bytes, plain.data(), bytes) < 0) {
        // A failure of the library itself: what it could not decrypt is dropped.
        pending_.erase(0, bytes);
        return;
    }
    pending_.erase(0, bytes);
    // The block held from an earlier call precedes this batch: after 40 bytes, block 1 is out,
    // block 2 held and 8 bytes pending; 8 more send block 2 out and hold block 3.
    if (holding_) {
        out->append(reinterpret_cast<const char*>(held_.data()), held_.size());
    }
    out->append(plain, 0, bytes - held_.size());
    std::memcpy(held_.data(), plain.data() + bytes - held_.size(), held_.size());
    holding_ = true;
}

void AesCbcDecryptor::push(const char* data, size_t size, std::string* out) {
    pending_.append(data, size);
    decryptBlocks(pending_.size() / held_.size(), out);
}

bool AesCbcDecryptor::finish(std::string* out) {
    if (!holding_) {
        pending_.clear();
        return false;
    }
    holding_ = false;
    const size_t padding = held_.back();
    bool padded = pending_.empty() && padding >= 1 && padding <= held_.size();
    // A last byte of 4 needs bytes 12 to 15 all to be 4. A value above 16 wraps the start index,
    // but padded is already false then, so held_ is not read.
    for (size_t i = held_.size() - padding; padded && i < held_.size(); ++i) {
        padded = held_[i] == padding;
    }
    pending_.clear();
    out->append(reinterpret_cast<const char*>(held_.data()), held_.size() - (padded ? padding : 0));
    return padded;
}

void AesCbcDecryptor::cut(std::string* out) {
    if (holding_) {
        out->append(reinterpret_cast<const char*>(held_.data()), held_.size());
    }
    holding_ = false;
    pending_.clear();
}

}  // namespace engine
