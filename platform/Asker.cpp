/*
 * Shows no box: the caption and text go as one line to standard error and to the report callback
 * if set, and the default answer is returned.
 */
#include "platform/Asker.h"

#include <cstdio>

namespace quorvel::platform {

BoxAnswer DefaultAsker::ask(const std::string& text, const std::string& caption, BoxButtons,
                            BoxAnswer defaultAnswer)
{
    std::string line = "Message box \"" + caption + "\": " + text;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (report_)
        report_(line);
    return defaultAnswer;
}

}  // namespace quorvel::platform
