// The PNG reader's inflate and CRCs: zlib or ISA-L, chosen and loaded here.
//
// ISA-L is loaded on first use and the CPU's features asked once; the two
// inflaters are held to the same checks.
//
// The stream is inflated by zlib, or on x86-64, for a file of 64 KiB or more
// (or of a size not known), by ISA-L, which is about twice as fast but costs
// a fixed 0.1 to 0.2 ms on its first use in a process: its library is loaded
// then (dlopen; every library mapped at start-up costs every run), and it
// asks the CPU its features, each question a trap under a hypervisor. Where
// ISA-L cannot be loaded, zlib reads every file.
#include "PngPrivate.h"

#if defined(PIXELTAP_PNG_ISAL)
#include <dlfcn.h>
#include <cpuid.h>
#include <immintrin.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace host::image {

namespace {

std::atomic<std::uint64_t> fastInflateFrom{64 * 1024};

std::uint32_t zlibCrc(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

#if defined(PIXELTAP_PNG_ISAL)

// ISA-L's entry points, from the library loaded on first use; all null when
// it cannot be loaded.
struct Isal {
    decltype(&isal_inflate_init) begin;
    decltype(&isal_inflate) step;
    decltype(&crc32_gzip_refl) crc;
};

Isal loadIsal() {
    void* handle = dlopen(PIXELTAP_ISAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return {};
    Isal isal{reinterpret_cast<decltype(&isal_inflate_init)>(dlsym(handle, "isal_inflate_init")),
              reinterpret_cast<decltype(&isal_inflate)>(dlsym(handle, "isal_inflate")),
              reinterpret_cast<decltype(&crc32_gzip_refl)>(dlsym(handle, "crc32_gzip_refl"))};
    if (isal.begin == nullptr || isal.step == nullptr || isal.crc == nullptr) {
        dlclose(handle);
        return {};
    }
    return isal;  // loaded for the rest of the process
}

const Isal& isal() {
    static const Isal loaded = loadIsal();
    return loaded;
}


// ISA-L's inflate leaves the upper halves of the AVX registers dirty on CPUs
// that have them; the SSE2 code after it would pay for each transition.
__attribute__((target("avx"))) void clearUpperHalves() { _mm256_zeroupper(); }

// One question to the CPU, on the first use: __builtin_cpu_supports would
// bring a probe of every feature, run whenever the engine loads (and each
// CPUID is slow under a hypervisor). AVX counts only if the system saves
// the AVX registers (XCR0 bits 1 and 2).
__attribute__((target("xsave"))) bool askAvx() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    return (_xgetbv(0) & 6) == 6;
}

bool hasAvx() {
    static const bool avx = askAvx();
    return avx;
}

const char* inflateErrorName(int code) {
    switch (code) {
    case ISAL_INVALID_BLOCK: return "invalid deflate block";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "distance before the start of the data";
    case ISAL_INCORRECT_CHECKSUM: return "Adler-32 mismatch";
    default: return "inflate error";
    }
}

#endif

}  // namespace

InflateChoice chooseInflate(bool sized, std::uint64_t size) {
    InflateChoice choice{false, zlibCrc};
#if defined(PIXELTAP_PNG_ISAL)
    // The size first: a small file never loads ISA-L.
    choice.fast = (!sized || size >= fastInflateFrom.load(std::memory_order_relaxed)) && isal().step != nullptr;
    if (choice.fast) choice.crc = isal().crc;
#else
    (void)sized;
    (void)size;
#endif
    return choice;
}

std::uint64_t setPngFastInflateFrom(std::uint64_t bytes) {
    return fastInflateFrom.exchange(bytes, std::memory_order_relaxed);
}

#if defined(PIXELTAP_PNG_ISAL)

void IsalStateFree::operator()(inflate_state* state) const { delete state; }

// The raw deflate data after the two-byte zlib header; the Adler-32 after
// it is checked by ISA-L.
void IsalInflater::start() {
    state_.reset(new inflate_state);
    isal().begin(state_.get());
    state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
}

InflateStep IsalInflater::run(const unsigned char** in, std::size_t* inBytes, unsigned char* out,
                              std::size_t outBytes, std::size_t* produced) {
    inflate_state& s = *state_;
    s.next_in = const_cast<unsigned char*>(*in);
    s.avail_in = static_cast<std::uint32_t>(*inBytes);
    s.next_out = out;
    s.avail_out = static_cast<std::uint32_t>(outBytes);
    const int code = isal().step(&s);
    if (hasAvx()) clearUpperHalves();
    *produced = outBytes - s.avail_out;
    // On a failure (and when it hands back the bytes after the stream's
    // end) ISA-L may count more bytes unread than it was given.
    const std::size_t left = std::min<std::size_t>(s.avail_in, *inBytes);
    *in += *inBytes - left;
    *inBytes = left;
    if (code < 0) {
        error_ = inflateErrorName(code);
        return InflateStep::failed;
    }
    return s.block_state == ISAL_BLOCK_FINISH ? InflateStep::ended : InflateStep::going;
}

#else

// Never made where ISA-L is not built in.
void IsalStateFree::operator()(inflate_state*) const {}

#endif

ZlibInflater::~ZlibInflater() {
    if (started_) inflateEnd(&z_);
}

bool ZlibInflater::start(int windowBits) {
    if (inflateInit2(&z_, -windowBits) != Z_OK) return false;
    started_ = true;
    adler_ = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    return true;
}

InflateStep ZlibInflater::run(const unsigned char** in, std::size_t* inBytes, unsigned char* out,
                              std::size_t outBytes, std::size_t* produced) {
    *produced = 0;
    if (!deflateEnded_) {
        z_.next_in = const_cast<unsigned char*>(*in);
        z_.avail_in = static_cast<uInt>(*inBytes);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(outBytes);
        // Z_FINISH works as Z_NO_FLUSH does, except that a stream that
        // ends within this call is spared the window (32 KiB) kept for
        // the next one.
        const int code = inflate(&z_, Z_FINISH);
        *produced = outBytes - z_.avail_out;
        *in += *inBytes - z_.avail_in;
        *inBytes = z_.avail_in;
        adler_ = static_cast<std::uint32_t>(adler32(adler_, out, static_cast<uInt>(*produced)));
        if (code == Z_STREAM_END) {
            deflateEnded_ = true;
        } else if (code != Z_OK && code != Z_BUF_ERROR) {
            error_ = code == Z_DATA_ERROR && z_.msg != nullptr ? z_.msg : "inflate error";
            return InflateStep::failed;
        }
        if (!deflateEnded_) return InflateStep::going;
    }
    while (trailerBytes_ < 4 && *inBytes != 0) {
        trailer_[trailerBytes_++] = **in;
        ++*in;
        --*inBytes;
    }
    if (trailerBytes_ < 4) return InflateStep::going;
    if (bigEndian32(trailer_) != adler_) {
        error_ = "Adler-32 mismatch";
        return InflateStep::failed;
    }
    return InflateStep::ended;
}

void Inflater::start(int windowBits, bool narrow, bool fast) {
    narrow_ = narrow;
    useIsal_ = fast && !narrow;
#if defined(PIXELTAP_PNG_ISAL)
    if (useIsal_) {
        isal_.start();
        return;
    }
#endif
    if (!zlib_.start(windowBits)) throw std::bad_alloc();
}

InflateStep Inflater::run(const unsigned char** in, std::size_t* inBytes, unsigned char* out, std::size_t outBytes,
                          std::size_t* produced) {
#if defined(PIXELTAP_PNG_ISAL)
    if (useIsal_) return isal_.run(in, inBytes, out, outBytes, produced);
#endif
    return zlib_.run(in, inBytes, out, outBytes, produced);
}

const char* Inflater::error() const {
#if defined(PIXELTAP_PNG_ISAL)
    if (useIsal_) return isal_.error();
#endif
    return zlib_.error();
}

}  // namespace host::image
