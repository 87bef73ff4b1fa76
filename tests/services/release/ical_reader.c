/* An independent reader of the studio's .ics files built on libical.
 *
 *   ical_reader <file.ics>
 *
 * Prints one line per event: UID, SUMMARY, DTSTART, DTEND, STATUS, the alarm's TRIGGER (or
 * "-") and DESCRIPTION, separated by tabs (texts as libical unescapes them, line breaks as
 * "\n"). Exits 1 when libical marks an error (X-LIC-ERROR) or the restriction check fails;
 * METHOD:PUBLISH wants an ORGANIZER, which the file does not carry, so one is added to every
 * event before that check. */
#include <libical/ical.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* read_all(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* text = malloc((size_t)size + 1);
    size_t got = fread(text, 1, (size_t)size, f);
    text[got] = 0;
    fclose(f);
    return text;
}

static void print_text(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') fputs("\\n", stdout);
        else putchar(*p);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char* text = read_all(argv[1]);
    if (!text) return 2;
    icalcomponent* calendar = icalparser_parse_string(text);
    free(text);
    if (!calendar) { fprintf(stderr, "not parsed\n"); return 1; }
    int errors = icalcomponent_count_errors(calendar);
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
        const char* trigger = "-";
        if (alarm) {
            icalproperty* t = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
            trigger = t ? icalproperty_get_value_as_string(t) : "?";
        }
        icalproperty* status = icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY);
        printf("%s\t", icalcomponent_get_uid(event));
        print_text(icalcomponent_get_summary(event));
        printf("\t%s\t%s\t%s\t%s\t", icaltime_as_ical_string(icalcomponent_get_dtstart(event)),
               icaltime_as_ical_string(icalcomponent_get_dtend(event)),
               status ? icalproperty_get_value_as_string(status) : "-", trigger);
        print_text(icalcomponent_get_description(event));
        putchar('\n');
        icalcomponent_add_property(event, icalproperty_new_organizer("mailto:author@orvel.local"));
    }
    if (errors) {
        fprintf(stderr, "%d X-LIC-ERROR\n%s", errors, icalcomponent_as_ical_string(calendar));
        return 1;
    }
    if (!icalrestriction_check(calendar)) {
        fprintf(stderr, "restriction check failed\n%s", icalcomponent_as_ical_string(calendar));
        return 1;
    }
    icalcomponent_free(calendar);
    return 0;
}
