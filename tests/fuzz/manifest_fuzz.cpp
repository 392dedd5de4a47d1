// The signed manifest's parser on arbitrary text: a manifest it takes holds
// only plain, distinct names and reads back the same from its own format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "remote/software_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > software_manifest::max_manifest_size)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t version = 0;
    std::vector<software_manifest::entry> entries;
    if (!software_manifest::parse(text, version, entries))
        return 0;
    std::set<std::string> names;
    for (const software_manifest::entry& e : entries) {
        if (!software_manifest::plain_file_name(e.name) || !names.insert(e.name).second ||
            e.name == software_manifest::manifest_name || e.name == software_manifest::signature_name ||
            e.sha256.size() != 64 || e.mode > 0777)
            std::abort();
    }
    uint32_t again_version = 0;
    std::vector<software_manifest::entry> again;
    if (!software_manifest::parse(software_manifest::format(version, entries), again_version, again) ||
        again_version != version || again.size() != entries.size())
        std::abort();
    return 0;
}
