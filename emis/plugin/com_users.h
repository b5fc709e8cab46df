// The automation objects of the EMIS users: IUser (one user) and IUsers (a
// list of them), filled from the organisation document at login.
#ifndef ORVA_EMIS_PLUGIN_COM_USERS_H_
#define ORVA_EMIS_PLUGIN_COM_USERS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/auto_object.h"

namespace orva::emis::plugin {

class TCOMUser : public automation::AutoObject {
 public:
  TCOMUser();

  std::string ForeNames, Surname, Title, UserFunction, Login;
  int32_t UserID = 0;
  bool IsAdministrator = false;

  std::string FullName() const { return Surname + ", " + ForeNames; }
  // Copies every field of other.
  void Assign(const TCOMUser& other);
};

class TCOMUsers : public automation::AutoObject {
 public:
  TCOMUsers();

  int32_t Count() const { return static_cast<int32_t>(users_.size()); }
  // Raises "List index out of bounds (<index>)" outside 0 .. Count-1.
  std::shared_ptr<TCOMUser> Item(int32_t index) const;
  // A new, empty user added at the end.
  std::shared_ptr<TCOMUser> Append();

 private:
  std::vector<std::shared_ptr<TCOMUser>> users_;
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_COM_USERS_H_
