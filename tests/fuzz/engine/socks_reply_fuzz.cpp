// Feeds arbitrary bytes to the SOCKS5 answer readers, whole and in every
// prefix: an answer is never said to be longer than what came, a prefix of a
// whole answer is never Done sooner or Malformed, and a Done answer reads the
// same once more bytes follow it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/reader/socks_reply.h"
#include "fuzz_checks.h"

namespace {

using engine::SocksAnswer;

void checkReader(SocksAnswer (*reader)(std::string_view), std::string_view bytes) {
    const SocksAnswer whole = reader(bytes);
    check(whole.length <= bytes.size());
    check(whole.step != SocksAnswer::Step::Done ||
          (whole.length > 0 && whole.code >= 0 && whole.code <= 255));
    for (size_t n = 0; n < bytes.size() && n < 300; ++n) {
        const SocksAnswer part = reader(bytes.substr(0, n));
        if (whole.step == SocksAnswer::Step::Done && n < whole.length) {
            check(part.step == SocksAnswer::Step::NeedMore);
        }
        if (part.step == SocksAnswer::Step::Done) {
            check(whole.step == SocksAnswer::Step::Done && whole.length == part.length &&
                  whole.code == part.code);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkReader(engine::readMethodChoice, bytes);
    checkReader(engine::readLoginReply, bytes);
    checkReader(engine::readConnectReply, bytes);
    (void)engine::socksReplyFailure(size > 0 ? data[0] : 0);
    return 0;
}
