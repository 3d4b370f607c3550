#include <KestraneFoundation/ExecutablePages.h>

#include <cstdint>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace KestraneFoundation::ExecutablePages {

namespace {

struct RelocationRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The main program is the first object the loader lists.
int findRelocations(dl_phdr_info* info, size_t, void* data)
{
    auto* range = static_cast<RelocationRange*>(data);
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
    std::uintptr_t address = 0;
    std::uintptr_t size = 0;
    for (const ElfW(Dyn)* entry = dynamic; entry && entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RELA)
            address = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_RELASZ)
            size = entry->d_un.d_val;
    }
    if (address == 0 || size == 0)
        return 1;
    // The loader may have rebased the entry in place.
    if (address < info->dlpi_addr)
        address += info->dlpi_addr;
    // Only from a segment nothing writes: its pages read back from the file.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t first = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= first && address + size <= first + segment.p_filesz) {
            if (!(segment.p_flags & PF_W))
                *range = {address, address + size};
            break;
        }
    }
    return 1;
}

} // namespace

std::size_t releaseRelocations()
{
    RelocationRange range;
    dl_iterate_phdr(findRelocations, &range);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Whole pages inside the records only: the pages at either end share
    // what lies beside them.
    const std::uintptr_t begin = (range.begin + page - 1) & ~(page - 1);
    const std::uintptr_t end = range.end & ~(page - 1);
    if (range.end == 0 || end <= begin)
        return 0;
    if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0)
        return 0;
    return end - begin;
}

} // namespace KestraneFoundation::ExecutablePages
