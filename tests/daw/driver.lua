-- Drives Ardour's headless Lua session tool (ardour7-lua) through a list of steps for the DAW checks, on the
-- "None (Dummy)" backend with its "Silence" device, which runs in real time without a sound card.
--
--   ardour7-lua driver.lua RESULTS STEP [ARGUMENT...] ...
--
-- Each step is a word followed by its fixed number of arguments (see `steps` below). What the checks read back
-- is written to RESULTS as tab-separated lines, flushed at once so that a hang or a crash still shows how far
-- it came: "step <name>" before each step, the step's own lines, "error <message>" if one fails (the rest are
-- skipped) and "done" at the end. Times are in seconds of the session's timeline.
--
-- The instrument track is named "Vesk": its first plug-in is the one the steps "set", "automate", "preset" and
-- "controls" work on. The audio track "Take" records that track's output.

local results = assert (io.open (arg[1], "w"))

local function report (...)
	results:write (table.concat ({ ... }, "\t"), "\n")
	results:flush ()
end

local rate = 48000

local function samples (seconds)
	return math.floor (seconds * rate + 0.5)
end

-- Waits for `condition`, giving up with an error after `seconds` of wall-clock time.
local function await (what, seconds, condition)
	local deadline = ARDOUR.LuaAPI.monotonic_time () + seconds * 1e6
	while not condition () do
		if ARDOUR.LuaAPI.monotonic_time () > deadline then
			error ("timed out waiting for " .. what)
		end
		sleep (0.01)
	end
end

local function route (name)
	local r = Session:route_by_name (name)
	assert (not r:isnil (), "no track named " .. name)
	return r
end

local function track (name)
	local t = route (name):to_track ()
	assert (not t:isnil (), name .. " is not a track")
	return t
end

local function instrument ()
	local p = route ("Vesk"):nth_plugin (0)
	assert (not p:isnil (), "the Vesk track has no plug-in")
	return p
end

-- The instrument's automatable controls, by the names Ardour shows (its LV2 properties or VST3 parameters).
local function controls ()
	local found = {}
	local automatable = instrument ():to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		if not control:isnil () then
			found[#found + 1] = control
		end
	end
	return found
end

local function control (label)
	for _, c in ipairs (controls ()) do
		if c:desc ().label == label then
			return c
		end
	end
	error ("the instrument shows no control named " .. label)
end

local function find_plugin (name, format)
	local kind = format == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == name and info.type == kind then
			return info
		end
	end
	error ("Ardour lists no " .. format .. " plug-in named " .. name)
end

-- Adds the named plug-in after the track's others; format "lua" is one of Ardour's Lua DSP scripts.
local function add_plugin (track_name, name, format)
	local p, id
	if format == "lua" then
		p, id = ARDOUR.LuaAPI.new_luaproc (Session, name), name
	else
		local info = find_plugin (name, format)
		p, id = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, ""), info.unique_id
	end
	assert (not p:isnil (), "Ardour could not load " .. name)
	assert (route (track_name):add_processor_by_index (p, -1, nil, true) == 0, "could not add " .. name)
	return id
end

local function regions (t)
	local list = {}
	for r in t:playlist ():region_list ():iter () do
		list[#list + 1] = r
	end
	return list
end

-- Reports the region that recording added to the Take track: where it begins, how long it is and the files of
-- its channels.
local function report_take (before)
	local take = track ("Take")
	local region
	await ("the recorded region", 20, function ()
		for _, r in ipairs (regions (take)) do
			if not before[r:name ()] then
				region = r
			end
		end
		return region ~= nil
	end)
	local audio = region:to_audioregion ()
	local line = { "take", tostring (region:position ():samples () / rate), tostring (region:length ():samples () / rate) }
	for c = 0, audio:n_channels () - 1 do
		line[#line + 1] = audio:source (c):to_filesource ():path ()
	end
	report (table.unpack (line))
end

local function roll_until (target)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	await ("the transport to roll", 20, function () return Session:transport_rolling () end)
	await ("the timeline to reach " .. target / rate .. " s", (target / rate) * 4 + 20,
	       function () return Session:transport_sample () >= target end)
end

-- Stops the transport and lets a few cycles pass, so that the stop has settled before what follows.
local function stop ()
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	await ("the transport to stop", 20, function () return Session:transport_stopped () end)
	assert (ARDOUR.LuaAPI.wait_for_process_callback (4, 10000), "the engine does not run")
end

local function probe_log ()
	local i = 0
	while true do
		local p = route ("Vesk"):nth_plugin (i)
		assert (not p:isnil (), "no probe on the Vesk track")
		if p:display_name () == "Vesk Cycle Probe" then
			return p:to_insert ():plugin (0):to_luaproc ():shmem ()
		end
		i = i + 1
	end
end

local steps = {
	create = { 1, function (folder)
		AudioEngine:set_backend ("None (Dummy)", "", ""):set_device_name ("Silence")
		assert (create_session (folder, "vesk", rate), "could not create a session in " .. folder)
	end },

	open = { 1, function (folder)
		AudioEngine:set_backend ("None (Dummy)", "", ""):set_device_name ("Silence")
		assert (load_session (folder, "vesk"), "could not open the session in " .. folder)
	end },

	save = { 0, function ()
		assert (Session:save_state ("", false, false, false, false, false) == 0, "could not save the session")
	end },

	tempo = { 1, function (bpm)
		local map = Temporal.TempoMap.fetch_writable ()
		map:set_tempo (Temporal.Tempo (tonumber (bpm), tonumber (bpm), 4), Temporal.timepos_t (0))
		Temporal.TempoMap.update (map)
	end },

	-- A MIDI track "Vesk" with the named plug-in as its instrument (format lv2, vst3 or lua).
	instrument = { 2, function (name, format)
		Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		                        ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (),
		                        nil, nil, 1, "Vesk", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
		                        true, false)
		report ("instrument", name, add_plugin ("Vesk", name, format))
	end },

	-- Another plug-in after the ones on the Vesk track (a synthesiser that plays the instrument's MIDI).
	chain = { 2, function (name, format)
		report ("chained", name, add_plugin ("Vesk", name, format))
	end },

	-- The audio track "Take", its inputs taken from the Vesk track's outputs only.
	take = { 0, function ()
		local take = Session:new_audio_track (2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
		                                      ARDOUR.TrackMode.Normal, false, false):front ()
		take:input ():disconnect_all (nil)
		local source = route ("Vesk"):output ()
		for c = 0, 1 do
			assert (take:input ():audio (c):connect (source:audio (c):name ()) == 0, "could not connect the take")
		end
	end },

	preset = { 1, function (label)
		local plugin = instrument ():to_insert ():plugin (0)
		local preset = plugin:preset_by_label (label)
		assert (preset ~= nil, "Ardour lists no preset " .. label)
		report ("loading", preset.uri)
		assert (plugin:load_preset (preset), "Ardour could not load the preset " .. label)
	end },

	-- Sets a control, then waits for a few process cycles, so that the plug-in has the value before what follows.
	set = { 2, function (label, value)
		control (label):set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
		assert (ARDOUR.LuaAPI.wait_for_process_callback (4, 10000), "the engine does not run")
	end },

	-- An automation lane for the control, played back: POINTS is "seconds:value,seconds:value,...".
	automate = { 2, function (label, points)
		local c = control (label)
		local list = c:alist ()
		assert (not list:isnil (), label .. " has no automation lane")
		for time, value in string.gmatch (points, "([%d.]+):([%d.]+)") do
			list:add (Temporal.timepos_t (samples (tonumber (time))), tonumber (value), false, false)
		end
		c:set_automation_state (ARDOUR.AutoState.Play)
	end },

	-- Every control Ardour shows for the instrument: name, value, range, default, whether it has an automation
	-- lane, whether Ardour takes it for a switch, and whether its lane steps (1) rather than ramps (0).
	controls = { 0, function ()
		for _, c in ipairs (controls ()) do
			local d = c:desc ()
			local lane = c:alist ()
			report ("control", d.label, c:get_value (), d.lower, d.upper, d.normal, lane:isnil () and 0 or 1,
			        d.toggled and 1 or 0, (not lane:isnil () and lane:interpolation () == 0) and 1 or 0)
		end
	end },

	locate = { 1, function (seconds)
		Session:request_locate (samples (tonumber (seconds)), false, ARDOUR.LocateTransportDisposition.MustStop,
		                        ARDOUR.TransportRequestSource.TRS_UI)
		await ("the locate", 20, function () return Session:transport_sample () == samples (tonumber (seconds)) end)
	end },

	-- Records the Take track from where the transport stands for at least this many seconds.
	record = { 1, function (seconds)
		local take = track ("Take")
		local before = {}
		for _, r in ipairs (regions (take)) do
			before[r:name ()] = true
		end
		local from = Session:transport_sample ()
		take:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
		Session:maybe_enable_record (false)
		roll_until (from + samples (tonumber (seconds)))
		stop ()
		Session:disable_record (false, false)
		take:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
		report_take (before)
	end },

	-- Plays from one time to the other, where Ardour stops the transport by itself.
	play = { 2, function (from, to)
		Session:request_bounded_roll (samples (tonumber (from)), samples (tonumber (to)))
		await ("the transport to roll", 20, function () return Session:transport_rolling () end)
		await ("the transport to stop at " .. to .. " s", tonumber (to) * 4 + 20,
		       function () return Session:transport_stopped () end)
		report ("stopped", Session:transport_sample () / rate)
	end },

	wait = { 1, function (seconds)
		sleep (tonumber (seconds))
	end },

	-- The probe (probe.lua) after the instrument, logging every cycle from now on.
	probe = { 0, function ()
		add_plugin ("Vesk", "Vesk Cycle Probe", "lua")
		await ("the probe's first cycle", 20, function () return probe_log ():atomic_get_int (0) > 0 end)
	end },

	-- What the probe logged: one line per cycle, whether the transport rolled and the loudest sample (dBFS).
	probed = { 0, function ()
		local log = probe_log ()
		local count = log:atomic_get_int (0)
		local entries = log:to_float (1):array ()
		for i = 0, count - 1 do
			report ("cycle", math.floor (entries[2 * i + 1]), entries[2 * i + 2])
		end
	end },
}

-- The steps with their arguments, in order.
local plan = {}
local i = 2
while arg[i] do
	local name = arg[i]
	local step = steps[name]
	if not step then
		report ("error", "unknown step " .. name)
		return
	end
	local arguments = {}
	for k = 1, step[1] do
		arguments[k] = arg[i + k]
	end
	plan[#plan + 1] = { name, step[2], arguments }
	i = i + 1 + step[1]
end

for _, s in ipairs (plan) do
	report ("step", s[1], table.concat (s[3], " "))
	local ok, message = pcall (s[2], table.unpack (s[3]))
	if not ok then
		report ("error", s[1] .. ": " .. tostring (message))
		break
	end
end

if Session then
	close_session ()
end
report ("done")
results:close ()
