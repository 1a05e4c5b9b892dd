#include "features/contacts/data/contacts_repository.h"

namespace orvane {

ContactsRepository::~ContactsRepository() = default;

}  // namespace orvane
