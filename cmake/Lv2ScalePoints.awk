# Rewrites the scale points of the generated LV2 dsp.ttl to plain parameter values.
#
# The framework's manifest writer gives each stepped parameter its plain range (lv2:minimum, lv2:maximum,
# lv2:default) but writes its scale points at normalised positions i / (steps - 1), so an LV2 host that offers
# them as a menu sends 0.5 for the third of five choices, which the plug-in reads as a different choice. Every
# stepped parameter of the instrument moves in whole steps of 1, so scale point i is simply minimum + i. The
# rest of the file (URIs, labels, ranges, defaults) passes through untouched. Running it twice changes nothing.
#
# Usage: awk -f Lv2ScalePoints.awk dsp.ttl > fixed.ttl   (fails, printing why, on anything it does not expect)

function finish()
{
    if (subject != "" && points > 0 && points != maximum - minimum + 1)
    {
        printf "%s: %d scale points for the range %s..%s\n", subject, points, minimum, maximum > "/dev/stderr"
        failed = 1
    }
    subject = ""; points = 0; minimum = ""; maximum = ""
}

/^plug:/ { finish(); subject = $1 }

/^[ \t]*lv2:minimum / { minimum = $2 + 0 }
/^[ \t]*lv2:maximum / { maximum = $2 + 0 }

/^[ \t]*rdf:value / && subject != "" {
    if (minimum == "" || maximum == "" || minimum != int (minimum) || maximum != int (maximum))
    {
        printf "%s: scale points without a whole-numbered range\n", subject > "/dev/stderr"
        failed = 1
    }
    sub (/rdf:value [^ ;]+/, "rdf:value " (minimum + points))
    ++points
}

{ print }

END { finish(); exit failed }
