// minizip's file functions over a descriptor, with a read buffer: minizip reads its headers a
// byte at a time.
#include "unzip32/zipdescriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

struct STREAM {
    int fd = -1;
    ZIP_READ_AT pfnReadAt = pread;
    uint64_t nSize = 0;  // taken at open: a read at or past it costs no system call
    uint64_t nPos = 0;
    uint64_t nBufferStart = 0;
    size_t nBuffered = 0;
    int nError = 0;
    std::vector<char> buffer;
};

// The one read of the file: from an absolute position, so nothing else's offset matters.
ssize_t ReadAt(const STREAM& s, char* p, size_t n, uint64_t nAt)
{
    ssize_t r;
    do
        r = s.pfnReadAt(s.fd, p, n, static_cast<off_t>(nAt));
    while (r < 0 && errno == EINTR);
    return r;
}

voidpf ZCALLBACK OpenStream(voidpf opaque, const void* filename, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename)
        return nullptr;
    STREAM* s = new (std::nothrow) STREAM;
    if (!s)
        return nullptr;
    s->fd = *static_cast<const int*>(filename);
    // minizip reads small fields one by one, even past the end when a header claims more than
    // the file holds: those reads must be answered at once, however many there are.
    struct stat st;
    if (fstat(s->fd, &st) != 0) {
        delete s;
        return nullptr;
    }
    s->nSize = static_cast<uint64_t>(st.st_size);
    if (opaque)
        s->pfnReadAt = *static_cast<const ZIP_READ_AT*>(opaque);
    return s;
}

uLong ZCALLBACK ReadStream(voidpf opaque, voidpf stream, void* buf, uLong size)
{
    STREAM& s = *static_cast<STREAM*>(stream);
    char* out = static_cast<char*>(buf);
    if (s.nPos >= s.nSize)
        return 0;
    // The file as it stood at open: what it grows by later is not read.
    size = static_cast<uLong>(std::min<uint64_t>(size, s.nSize - s.nPos));
    uLong done = 0;
    while (done < size) {
        if (s.nPos >= s.nBufferStart && s.nPos < s.nBufferStart + s.nBuffered) {
            const size_t nAt = static_cast<size_t>(s.nPos - s.nBufferStart);
            const size_t n = std::min<size_t>(s.nBuffered - nAt, size - done);
            std::memcpy(out + done, s.buffer.data() + nAt, n);
            done += n;
            s.nPos += n;
            continue;
        }
        const size_t nWant = size - done;
        if (nWant >= kBufferSize) {
            const ssize_t r = ReadAt(s, out + done, nWant, s.nPos);
            if (r <= 0) {
                s.nError = r < 0 ? errno : 0;
                break;
            }
            done += static_cast<uLong>(r);
            s.nPos += static_cast<uint64_t>(r);
            continue;
        }
        if (s.buffer.empty())
            s.buffer.resize(kBufferSize);
        // The block that holds the position: minizip also reads backwards, looking for the end
        // records, and those reads then come from one or two blocks.
        const uint64_t nBlock = s.nPos / kBufferSize * kBufferSize;
        const ssize_t r = ReadAt(s, s.buffer.data(), kBufferSize, nBlock);
        s.nBufferStart = nBlock;
        s.nBuffered = r > 0 ? static_cast<size_t>(r) : 0;
        if (r < 0 || s.nPos >= nBlock + s.nBuffered) {
            s.nError = r < 0 ? errno : 0;
            break;
        }
    }
    return done;
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) { return static_cast<STREAM*>(stream)->nPos; }

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    STREAM& s = *static_cast<STREAM*>(stream);
    uint64_t nBase = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: break;
        case ZLIB_FILEFUNC_SEEK_CUR: nBase = s.nPos; break;
        case ZLIB_FILEFUNC_SEEK_END: nBase = s.nSize; break;
        default: return -1;
    }
    s.nPos = nBase + offset;
    return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream)
{
    // The descriptor is the caller's.
    delete static_cast<STREAM*>(stream);
    return 0;
}

int ZCALLBACK ErrorStream(voidpf, voidpf stream) { return static_cast<STREAM*>(stream)->nError; }

}  // namespace

void GetDescriptorFileFunctions(zlib_filefunc64_def& functions, const ZIP_READ_AT* pReadAt)
{
    functions = zlib_filefunc64_def{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = ErrorStream;
    functions.opaque = const_cast<ZIP_READ_AT*>(pReadAt);
}

unzFile UnzOpenDescriptor(int fd)
{
    if (fd < 0)
        return nullptr;
    zlib_filefunc64_def functions;
    GetDescriptorFileFunctions(functions);
    // minizip hands this "file name" to the open function only.
    return unzOpen2_64(&fd, &functions);
}
