#include "features/providers/share_opener.h"

namespace orvane {

const StateProvider<GroupShareOpener> groupShareOpenerProvider{"groupShareOpenerProvider", GroupShareOpener{}};

}  // namespace orvane
