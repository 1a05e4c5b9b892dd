/*
 * Defines two state providers whose openers start out value-initialised and stay so until other
 * code writes one.
 */
#include "features/providers/share_opener.h"

namespace orvane {

const StateProvider<GroupShareOpener> groupShareOpenerProvider{"groupShareOpenerProvider", GroupShareOpener{}};
const StateProvider<CompanyInvitesOpener> companyInvitesOpenerProvider{"companyInvitesOpenerProvider",
                                                                       CompanyInvitesOpener{}};

}  // namespace orvane
