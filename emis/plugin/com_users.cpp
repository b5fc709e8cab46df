/*
 * Exposes EMIS users to automation. TCOMUser registers named properties whose getters and setters
 * read and write its public fields. TCOMUsers holds its users as shared pointers and offers Count,
 * Item, Append and an enumerator. _NewEnum hands the enumerator a copy of the list as it stands,
 * so an Append made during a walk does not change that walk.
 */
#include "emis/plugin/com_users.h"

#include <string>

#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {
namespace {

using automation::AutoObject;
using automation::DispatchPtr;
using automation::Params;

// Walks a snapshot of the users: Next gives the following user, Empty at the
// end; Reset starts again; Skip(n) passes n users.
class UserEnumerator : public AutoObject {
 public:
  explicit UserEnumerator(std::vector<Variant> items) : items_(std::move(items)) {
    Method("Next", [this](Params& p) {
      ExpectArgs(p, 0);
      // Past the last user, each call gives an empty Variant.
      return pos_ < items_.size() ? items_[pos_++] : Variant();
    });
    Method("Skip", [this](Params& p) {
      ExpectArgs(p, 1);
      // A negative count counts as 0, and the position is capped at the size. For example, with 3
      // users at position 1, Skip(5) leaves the position at 3.
      pos_ =
          std::min(items_.size(), pos_ + static_cast<size_t>(std::max(0, p[0].value.AsInteger())));
      return Variant();
    });
    Method("Reset", [this](Params& p) {
      ExpectArgs(p, 0);
      pos_ = 0;
      return Variant();
    });
  }

 private:
  std::vector<Variant> items_;
  size_t pos_ = 0;
};

}  // namespace

TCOMUser::TCOMUser() {
  // Read-only, computed as "Surname, ForeNames".
  Property("FullName", [this](Params&) { return Variant(FullName()); });
  // Registers a read-write string property through a member pointer; the setter takes the value
  // from the last parameter.
  const auto text = [this](const char* name, std::string TCOMUser::*field) {
    Property(
        name, [this, field](Params&) { return Variant(this->*field); },
        [this, field](Params& p) {
          this->*field = p.back().value.AsString();
          return Variant();
        });
  };
  text("Title", &TCOMUser::Title);
  Property(
      "UserID", [this](Params&) { return Variant(UserID); },
      [this](Params& p) {
        UserID = p.back().value.AsInteger();
        return Variant();
      });
  text("ForeNames", &TCOMUser::ForeNames);
  text("Surname", &TCOMUser::Surname);
  text("UserFunction", &TCOMUser::UserFunction);
  Property(
      "IsAdministrator", [this](Params&) { return Variant(IsAdministrator); },
      [this](Params& p) {
        IsAdministrator = p.back().value.AsBoolean();
        return Variant();
      });
  text("Login", &TCOMUser::Login);
}

// Copies the data fields only. The properties registered in the constructor capture this, so they
// keep reading this object.
void TCOMUser::Assign(const TCOMUser& other) {
  Title = other.Title;
  UserID = other.UserID;
  ForeNames = other.ForeNames;
  Surname = other.Surname;
  IsAdministrator = other.IsAdministrator;
  Login = other.Login;
  UserFunction = other.UserFunction;
}

TCOMUsers::TCOMUsers() {
  Property("Count", [this](Params&) { return Variant(Count()); });
  Property("Item", [this](Params& p) {
    ExpectArgs(p, 1);
    return Variant(DispatchPtr(Item(p[0].value.AsInteger())));
  });
  Property("_NewEnum", [this](Params&) {
    std::vector<Variant> items;
    // Each item shares ownership of its user with the list.
    for (const auto& u : users_) items.emplace_back(DispatchPtr(u));
    return Variant(DispatchPtr(std::make_shared<UserEnumerator>(std::move(items))));
  });
  Method("Append", [this](Params& p) {
    ExpectArgs(p, 0);
    return Variant(DispatchPtr(Append()));
  });
}

std::shared_ptr<TCOMUser> TCOMUsers::Item(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EEMISPluginError("List index out of bounds (" + std::to_string(index) + ")");
  return users_[index];
}

std::shared_ptr<TCOMUser> TCOMUsers::Append() {
  users_.push_back(std::make_shared<TCOMUser>());
  return users_.back();
}

}  // namespace orva::emis::plugin
