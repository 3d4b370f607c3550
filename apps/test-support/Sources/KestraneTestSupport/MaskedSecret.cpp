#include <KestraneTestSupport/MaskedSecret.h>

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KestraneTestSupport {

namespace {

constexpr char mask = char(0x5a);

// Memory of the search's own, outside the heap: an allocation there could be
// handed the very buffer whose freed bytes are looked for, and overwrite them.
class MappedBuffer {
public:
    explicit MappedBuffer(size_t size)
        : m_size(size), m_bytes(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
    }
    ~MappedBuffer()
    {
        if (isValid())
            ::munmap(m_bytes, m_size);
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    bool isValid() const { return m_bytes != MAP_FAILED; }
    char* data() const { return static_cast<char*>(m_bytes); }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    void* m_bytes;
};

struct Region {
    quintptr start;
    quintptr end;
};

// The readable, writable mappings of this process, read into `regions` (as
// many as fit) with no allocation; mappings of a gigabyte and more are
// reservations (a sanitizer's shadow memory), not data.
size_t dataRegions(const MappedBuffer& text, Region* regions, size_t capacity)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return 0;
    size_t length = 0;
    while (length + 1 < text.size()) {
        const ssize_t got = ::read(maps, text.data() + length, text.size() - 1 - length);
        if (got <= 0)
            break;
        length += size_t(got);
    }
    ::close(maps);
    text.data()[length] = '\0';
    size_t found = 0;
    for (char* line = text.data(); *line && found < capacity;) {
        char* next = std::strchr(line, '\n');
        if (next)
            *next = '\0';
        char* rest = nullptr;
        const quintptr start = std::strtoull(line, &rest, 16);
        const quintptr end = rest && *rest == '-' ? std::strtoull(rest + 1, &rest, 16) : 0;
        const bool writable = rest && rest[0] == ' ' && rest[1] == 'r' && rest[2] == 'w';
        if (writable && end > start && end - start < (quintptr(1) << 30) && !std::strstr(line, "[vvar"))
            regions[found++] = {start, end};
        if (!next)
            break;
        line = next + 1;
    }
    return found;
}

} // namespace

MaskedSecret::MaskedSecret(qsizetype size) : m_masked(size, Qt::Uninitialized)
{
    QRandomGenerator* random = QRandomGenerator::global();
    for (char& byte : m_masked)
        byte = char(random->bounded(256));
}

QByteArray MaskedSecret::reveal() const
{
    QByteArray secret(m_masked.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < m_masked.size(); ++i)
        secret[i] = char(m_masked.at(i) ^ mask);
    return secret;
}

MaskedSecret MaskedSecret::base64() const
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    MaskedSecret text;
    const qsizetype size = m_masked.size();
    text.m_masked.reserve((size + 2) / 3 * 4);
    for (qsizetype i = 0; i < size; i += 3) {
        quint32 group = 0;
        const qsizetype taken = std::min<qsizetype>(3, size - i);
        for (qsizetype j = 0; j < 3; ++j)
            group = (group << 8) | (j < taken ? quint8(m_masked.at(i + j) ^ mask) : 0u);
        for (qsizetype j = 0; j < 4; ++j)
            text.m_masked.append(char((j <= taken ? alphabet[(group >> (18 - 6 * j)) & 0x3f] : '=') ^ mask));
    }
    return text;
}

bool MaskedSecret::matches(const QByteArray& bytes) const
{
    if (bytes.size() != m_masked.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (char(bytes.at(i) ^ mask) != m_masked.at(i))
            return false;
    }
    return true;
}

bool MaskedSecret::isInProcessMemory(qsizetype piece) const
{
    piece = std::min(piece, m_masked.size());
    if (piece <= 0)
        return false;
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0)
        return false;
    // Memory is read through the kernel (a sanitizer's poisoned bytes too),
    // and masked where it was read: the plain secret appears nowhere but
    // where the code under test left it. The buffer is cleared after each
    // read, so reading its own pages later finds nothing of it.
    // Eight stretches spread over the secret: a copy partly overwritten
    // since (a freed buffer handed out again) is still found.
    qsizetype starts[8] = {};
    const size_t stretches = size_t(std::min<qsizetype>(8, m_masked.size() / piece));
    for (size_t i = 0; i < stretches; ++i)
        starts[i] = stretches == 1 ? 0 : qsizetype(i) * (m_masked.size() - piece) / qsizetype(stretches - 1);
    constexpr size_t chunk = size_t(1) << 20;
    constexpr size_t capacity = 1 << 16;
    const MappedBuffer buffer(chunk + size_t(piece));
    const MappedBuffer text(size_t(16) << 20);
    const MappedBuffer regionBytes(capacity * sizeof(Region));
    if (!buffer.isValid() || !text.isValid() || !regionBytes.isValid()) {
        ::close(memory);
        return false;
    }
    auto* regions = reinterpret_cast<Region*>(regionBytes.data());
    const size_t regionCount = dataRegions(text, regions, capacity);
    bool found = false;
    for (size_t r = 0; r < regionCount && !found; ++r) {
        const Region region = regions[r];
        for (quintptr at = region.start; at < region.end && !found; at += quintptr(chunk)) {
            const size_t wanted = size_t(std::min<quintptr>(quintptr(chunk) + quintptr(piece), region.end - at));
            const ssize_t got = ::pread(memory, buffer.data(), wanted, off_t(at));
            if (got <= 0)
                continue;
            for (ssize_t i = 0; i < got; ++i)
                buffer.data()[i] ^= mask;
            for (size_t i = 0; i < stretches && !found; ++i)
                found = ::memmem(buffer.data(), size_t(got), m_masked.constData() + starts[i], size_t(piece)) != nullptr;
            ::explicit_bzero(buffer.data(), size_t(got));
        }
    }
    ::close(memory);
    return found;
}

} // namespace KestraneTestSupport
