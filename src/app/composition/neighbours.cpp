#include "features/providers/neighbours.h"

#include "data/remote/api_path.h"
#include "data/remote/im_api_client.h"

namespace orvane {

}  // namespace orvane
