// In-process servers: the caller's loader and the library's side.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/automation/class_registry.h"
#include "platform/automation/inproc_server.h"
#include "platform/automation/remote_object.h"
#include "platform/os/shared_library.h"
#include "platform/text/ansi.h"

namespace orva::automation {
namespace internal {
namespace {

using GetClassObjectFn = Dispatch* (*)(const char*, char*, size_t);
using RegisterFn = int (*)();

// LoadLibraryOnce fills why on failure, and the path and that reason go into the EOleException.
void* LoadLibrary(const std::string& path) {
  std::string why;
  void* handle = platform::LoadLibraryOnce(path, why);
  if (handle == nullptr) throw EOleException("Cannot load " + path + ": " + why);
  return handle;
}

void* Symbol(void* handle, const std::string& path, const char* name) {
  void* sym = dlsym(handle, name);
  if (sym == nullptr) throw EOleException(path + " has no entry " + name);
  return sym;
}

// Copies text into a caller's buffer of size bytes and always ends it with a NUL. With size 4 and
// "Class not registered" it writes "Cla" and a NUL. A zero size writes nothing.
void CopyText(const std::string& text, char* out, size_t size) {
  if (size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The caller's reference to an object that the library may share inside.
class HeldObject : public Dispatch {
 public:
  // Wraps the shared object so that the caller gets a new Dispatch it owns outright and may
  // delete. The library's own references to obj stay valid after that.
  explicit HeldObject(DispatchPtr obj) : obj_(std::move(obj)) {}
  Variant Invoke(std::string_view name, InvokeKind kind, Params& params) override {
    return obj_->Invoke(name, kind, params);
  }

 private:
  DispatchPtr obj_;
};

void CallRegister(const std::string& path, const char* entry) {
  void* handle = LoadLibrary(path);
  // The entry takes no arguments and returns 0 on success; any other value becomes an
  // EOleException naming the entry and the path.
  auto fn = reinterpret_cast<RegisterFn>(Symbol(handle, path, entry));
  if (fn() != 0) throw EOleException(std::string(entry) + " failed for " + path);
}

}  // namespace

DispatchPtr CreateInprocObject(const std::string& library, const std::string& class_id) {
  void* handle = LoadLibrary(library);
  auto fn = reinterpret_cast<GetClassObjectFn>(Symbol(handle, library, "OrvaDllGetClassObject"));
  // The buffer starts empty, so a null result without a reason falls back to "Class not
  // registered".
  char error[512] = "";
  Dispatch* obj = fn(class_id.c_str(), error, sizeof error);
  if (obj == nullptr) throw EOleException(error[0] ? error : "Class not registered");
  // The caller owns the raw pointer the library returned; the DispatchPtr deletes it when its last
  // reference goes.
  return DispatchPtr(obj);
}

Dispatch* InprocCreate(const std::vector<ServerClass>& classes, const char* class_id, char* error,
                       size_t error_size) {
  for (const ServerClass& c : classes) {
    // Class ids match without regard to case.
    if (!platform::SameText(c.class_id, class_id)) continue;
    try {
      DispatchPtr obj = c.create();
      if (!obj) {
        CopyText("Server execution failed", error, error_size);
        return nullptr;
      }
      return new HeldObject(std::move(obj));
    } catch (const std::exception& e) {
      CopyText(e.what(), error, error_size);
      return nullptr;
    }
  }
  CopyText("Class not registered", error, error_size);
  return nullptr;
}

int InprocRegister(const std::vector<ServerClass>& classes, const void* anchor, bool add) {
  Dl_info info;
  // dladdr maps the anchor, an address inside the library, to the file it was loaded from; without
  // that there is no path to register, and the status is 1.
  if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) return 1;
  try {
    for (const ServerClass& c : classes) {
      if (add) {
        ClassRegistration reg;
        reg.prog_id = c.prog_id;
        reg.class_id = c.class_id;
        reg.description = c.description;
        // The path the library was found at becomes the server that CreateInprocObject later
        // loads.
        reg.inproc_server = info.dli_fname;
        RegisterClass(reg);
      } else {
        UnregisterClass(c.prog_id, c.class_id);
      }
    }
  } catch (const std::exception& e) {
    // The entry's result is a status alone: the registering tool's operator
    // reads why (a hive that cannot be written, named) on its error output.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace internal

// The library registers the path it was loaded by; a relative one would
// name another file from any other folder.
void RegisterServerLibrary(const std::string& path) {
  // lexically_normal drops . and .. steps, so a/./b.so run from /w registers as /w/a/b.so.
  internal::CallRegister(std::filesystem::absolute(path).lexically_normal(),
                         "OrvaDllRegisterServer");
}

// Unregistering loads the library too, since the entry that removes its keys lives there.
void UnregisterServerLibrary(const std::string& path) {
  internal::CallRegister(std::filesystem::absolute(path).lexically_normal(),
                         "OrvaDllUnregisterServer");
}

}  // namespace orva::automation
