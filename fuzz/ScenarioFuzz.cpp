// The sandbox's scenario loader on arbitrary bytes. A scenario it cannot use
// ends in ScenarioError naming the place; any other exception or a crash is a
// finding (the test world would die instead of saying what is wrong).
#include "FuzzCheck.h"
#include "Scenario.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using harvolen::sandbox::Scenario;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        // Files named by the scenario are looked for in a folder that does not exist.
        (void)Scenario::Parse(text, "/nonexistent/harvolen-fuzz");
    } catch (const harvolen::sandbox::ScenarioError& e) {
        FUZZ_CHECK(*e.what() != '\0');
    }
    return 0;
}
