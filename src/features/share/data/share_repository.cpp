/*
 * Gives the repository's virtual destructor its one out-of-line definition.
 */
#include "features/share/data/share_repository.h"

namespace orvane {

ShareRepository::~ShareRepository() = default;

}  // namespace orvane
