// The protocol's model (model/, checked by scripts/model-check.sh) knows the
// claim kinds and initialisation states the code has, name for name and
// value for value: a kind added to the code and not to the model fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/channel_kind.h"
#include "core/shared_state.h"

namespace {

using namespace zevr::core;

using Names = std::map<std::string, long>;

const char kModelNames[] = ZEVR_MODEL_DIR "/claims.pml";

// The "#define NAME VALUE" lines between "/* LIST: begin */" and "/* LIST: end */".
Names model_list(const std::string& list) {
    std::ifstream in(kModelNames);
    EXPECT_TRUE(in.good()) << "cannot read " << kModelNames;
    Names names;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "/* " + list + ": begin */")
            inside = true;
        else if (line == "/* " + list + ": end */")
            inside = false;
        else if (inside) {
            std::istringstream words(line);
            std::string define, name;
            long value = 0;
            if (words >> define >> name >> value && define == "#define")
                names[name] = value;
            else
                ADD_FAILURE() << "not a definition in the list \"" << list << "\": " << line;
        }
    }
    return names;
}

// The value of one "#define NAME VALUE" anywhere in the file.
long model_value(const std::string& wanted) {
    std::ifstream in(kModelNames);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string define, name;
        long value = 0;
        if (words >> define >> name >> value && define == "#define" && name == wanted) return value;
    }
    ADD_FAILURE() << wanted << " is not defined in " << kModelNames;
    return 0;
}

#define ZEVR_NAME_AND_VALUE(name, value) {#name, value},

TEST(ProtocolModel, KnowsTheClaimKindsOfTheCode) {
    const Names code = {ZEVR_CLAIM_KINDS(ZEVR_NAME_AND_VALUE)};
    EXPECT_EQ(model_list("claim kinds"), code);
}

TEST(ProtocolModel, KnowsTheInitialisationStatesOfTheCode) {
    const Names code = {ZEVR_INIT_STATES(ZEVR_NAME_AND_VALUE)};
    EXPECT_EQ(model_list("initClaim states"), code);
}

TEST(ProtocolModel, DerivesTheDecidingKindsAsTheCodeDoes) { EXPECT_EQ(model_value("kDeciding"), kDeciding); }

}  // namespace
