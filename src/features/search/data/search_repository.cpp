/*
 * Gives the class's virtual destructor, and with it the vtable, one home.
 */
#include "features/search/data/search_repository.h"

namespace orvane {

SearchRepository::~SearchRepository() = default;

}  // namespace orvane
