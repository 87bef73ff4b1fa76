"""Reads a studio .ics file with python3-icalendar and prints its events as JSON."""
import json
import sys

import icalendar


def main(path):
    raw = open(path, "rb").read()
    calendar = icalendar.Calendar.from_ical(raw)
    events = []
    for event in calendar.walk("VEVENT"):
        alarms = [int(a.decoded("TRIGGER").total_seconds()) for a in event.walk("VALARM")]
        events.append({
            "uid": str(event.get("UID")),
            "summary": str(event.get("SUMMARY")),
            "start": event.decoded("DTSTART").isoformat(),
            "end": event.decoded("DTEND").isoformat(),
            "description": str(event.get("DESCRIPTION")),
            "categories": [str(c) for c in event.get("CATEGORIES").cats],
            "status": str(event.get("STATUS")),
            "alarms": alarms,
            "alarm_text": [str(a.get("DESCRIPTION")) for a in event.walk("VALARM")],
        })
    print(json.dumps({"name": str(calendar.get("X-WR-CALNAME")), "events": events,
                      "bom": raw.startswith(b"\xef\xbb\xbf"),
                      "bare_lf": raw.replace(b"\r\n", b"").count(b"\n"),
                      "bare_cr": raw.replace(b"\r\n", b"").count(b"\r"),
                      "ends_crlf": raw.endswith(b"\r\n"),
                      "longest_line": max(len(l) for l in raw.split(b"\r\n"))}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
