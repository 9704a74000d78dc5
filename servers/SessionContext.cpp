/*
 * Writes the lines that clients cause to the station's log through the context's per-minute
 * budgets, each one after any notice that the budget owes for an earlier minute.
 */
#include "servers/SessionContext.h"

namespace quorvel::servers {

void logUnderBudget(const SessionContext& context, LogBudget& budget, const std::string& text)
{
    const LogBudget::Take take = budget.take();
    // The notice is logged whether or not the budget takes this line, so a count of dropped lines
    // is still written.
    if (!take.notice.empty())
        context.host.AddLog(take.notice);
    if (take.log)
        context.host.AddLog(text);
}

void logConnectionLine(const SessionContext& context, const std::string& text)
{
    logUnderBudget(context, context.connectionLines, text);
}

void logAdminLine(const SessionContext& context, const std::string& text)
{
    logUnderBudget(context, context.adminLines, text);
}

void logOverdueNotices(const SessionContext& context)
{
    for (LogBudget* budget : {&context.clientText, &context.connectionLines, &context.adminLines})
        if (const std::string notice = budget->overdueNotice(); !notice.empty())
            context.host.AddLog(notice);
}

}  // namespace quorvel::servers
