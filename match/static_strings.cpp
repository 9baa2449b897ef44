/*
 * Forwards the deployment-dependent entries to the loaded settings; since each call reads
 * deploymentConfig() afresh, settings replaced at run time show at the next call.
 */
#include "match/static_strings.h"

#include "match/deployment_config.h"

namespace verdalis {

const std::string& StaticStrings::PhotonAppID() { return deploymentConfig().PhotonAppID; }
const std::string& StaticStrings::PhotonChatID() { return deploymentConfig().PhotonChatID; }
const std::string& StaticStrings::facebookShareLinkAndroid() {
    return deploymentConfig().facebookShareLinkAndroid;
}
const std::string& StaticStrings::addCoinsHackString() { return deploymentConfig().addCoinsHackString; }

}  // namespace verdalis
