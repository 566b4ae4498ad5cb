/*
 * Opens a named library through dlopen() at most once per object, keeps either its handle or the
 * loader's error text, and looks up exported names in it.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace pixmoor::platform {

Result<void> LateLibrary::load() {
    std::call_once(once_, [this] {
        handle_ = ::dlopen(name_, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            // dlerror() may give null, which a std::string cannot be built from.
            const char* text = ::dlerror();
            error_ = text != nullptr ? text : std::string(name_) + ": cannot be opened";
        }
    });
    if (handle_ == nullptr) return fail(error_);
    return {};
}

void* LateLibrary::symbol(const char* symbol_name) {
    if (!load()) return nullptr;
    return ::dlsym(handle_, symbol_name);
}

}  // namespace pixmoor::platform
