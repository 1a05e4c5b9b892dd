/*
 * Holds the destructor's definition; the default one releases the shared client.
 */
#include "features/account/data/account_repository.h"

namespace orvane {

AccountRepository::~AccountRepository() = default;

}  // namespace orvane
