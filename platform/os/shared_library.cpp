/*
 * Keeps one dlopen handle per path string in a mutex-guarded, process-wide map, so later calls
 * return the first handle.
 */
#include "platform/os/shared_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace orva::platform {

void* LoadLibraryOnce(const std::string& path, std::string& why) {
  static std::mutex mu;
  static auto* loaded = new std::map<std::string, void*>;  // never freed: handles stay valid
  std::lock_guard<std::mutex> lock(mu);
  auto it = loaded->find(path);
  if (it != loaded->end()) return it->second;
  // RTLD_NOW makes unresolved symbols fail the load here.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    why = reason != nullptr ? reason : "unknown error";
    return nullptr;
  }
  loaded->emplace(path, handle);
  return handle;
}

}  // namespace orva::platform
