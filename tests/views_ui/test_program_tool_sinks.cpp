// The program's tool windows answer the perturber set of the orbit
// determination the user has open: the approach list and the graph's tabs
// name its members (under xvfb-run).
#include <gtest/gtest.h>

#include <vector>

#include "determination/ui/determination_view.h"
#include "engine/approach_graph.h"
#include "engine/engine_parts.h"
#include "engine/integrator/integration_context.h"
#include "engine/tool_sinks.h"
#include "tests/determination_ui/view_session.h"

TEST(ProgramToolSinks, PerturberSetIsTheOpenViewsOne)
{
  ViewSession session("program_tool_sinks");
  struct Seen {
    int set, bodies;
  };
  std::vector<Seen> seen;
  auto look = [&seen](int set) {
    return [&seen, set] {
      ViewSession::View()->m_session.Context().m_settings.m_nAsteroidSet = set;
      seen.push_back({ToolSinks().CurrentPerturberSet(), GetApproachBodyCount()});
    };
  };
  std::vector<ViewStep> steps = {
      {"view open", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"set 6", look(6), nullptr},
      {"set 0", look(0), nullptr},
  };
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].set, 6);
  EXPECT_EQ(seen[0].bodies, 15);
  EXPECT_EQ(seen[1].set, 0);
  EXPECT_EQ(seen[1].bodies, 10);
}
