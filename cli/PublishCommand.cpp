/*
 * Plans a copy from the target folder to the destination. Under --dry-run it prints the plan's
 * report; otherwise it runs the plan, printing each line, then a tally in which removed files
 * count only under --prune.
 */
#include "app/Publish.h"
#include "cli/Commands.h"

int RunPublish(TCommandLine& Cmd) {
  Cmd.ExpectPositional(2, 2);
  const std::string& Target = Cmd.Positional()[0];
  const bool Prune = Cmd.Flag("--prune");
  const std::unique_ptr<TPublishDest> Dest = OpenPublishDest(Cmd.Positional()[1]);
  const TPublishPlan Plan = PlanPublish(Target, *Dest);
  if (Cmd.Flag("--dry-run")) {
    for (const std::string& Line : PublishReport(Plan, Prune)) Cmd.Out() << Line << "\n";
    return 0;
  }
  RunPublish(Plan, Target, *Dest, Prune, [&Cmd](const std::string& Line) { Cmd.Out() << Line << "\n"; });
  Cmd.Out() << Plan.Changed.size() << " files copied, " << (Prune ? Plan.Stale.size() : 0) << " removed, "
            << Plan.Kept.size() << " unchanged.\n";
  return 0;
}
