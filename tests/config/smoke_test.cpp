/*
 * Checks the default network port of fresh settings.
 */
#include <gtest/gtest.h>
#include "quolla-core/config/settings.hpp"
TEST(Smoke, Defaults) { EXPECT_EQ(quolla::config::default_settings().network.port, 24727); }
