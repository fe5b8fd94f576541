// The pages' side of the web host (src/host/web.cpp): starts a program on the page's canvas with
// the options the address gives, draws what it hands over, queues the page's pointer and keys
// for it, and wakes it at the browser's animation frames and events. F11 and Pause are the
// page's own keys (full screen, pause), as in the window.
"use strict";

const voranthPage = (() => {
    // The keys the programs read, by the names the input script uses (KeyNamed).
    const namedKeys = {
        Escape: "Escape", Backspace: "Backspace", Tab: "Tab", Enter: "Enter", " ": "Space",
        "#": "Hash", Home: "Home", ArrowUp: "Up", PageUp: "PageUp", ArrowLeft: "Left",
        ArrowRight: "Right", End: "End", ArrowDown: "Down", PageDown: "PageDown",
        Insert: "Insert", Delete: "Delete",
    };
    for (let n = 1; n <= 10; ++n) namedKeys["F" + n] = "F" + n;
    const padKeys = { NumpadSubtract: "PadMinus", NumpadAdd: "PadPlus", NumpadEnter: "Enter" };

    function keyName(event) {
        if (padKeys[event.code]) return padKeys[event.code];
        if (namedKeys[event.key]) return namedKeys[event.key];
        if (event.key.length === 1 && event.key >= "!" && event.key <= "~") return event.key;
        return null;
    }

    // The options of the page's address: script=URL, shot=FLIP:NAME.ppm (again for more),
    // clock=SECONDS, max-flips=N, file=URL (files fetched into the DOS directory), arg=WORD
    // (any other option, once for each word), fast (no waiting for animation frames).
    function addressOptions() {
        const query = new URLSearchParams(location.search);
        return {
            script: query.get("script"),
            shots: query.getAll("shot"),
            clock: query.get("clock"),
            maxFlips: query.get("max-flips"),
            files: query.getAll("file"),
            args: query.getAll("arg"),
            fast: query.has("fast"),
        };
    }

    async function fetchBytes(url) {
        const response = await fetch(url);
        if (!response.ok) throw new Error(url + ": " + response.status + " " + response.statusText);
        return new Uint8Array(await response.arrayBuffer());
    }

    const page = {
        status: null,      // the exit status once the program has ended
        frames: {},        // the canvas at each flip a shot names, RGBA in base64 (for tests)
        firstFrameMs: null,  // when the first frame of the program's own mode was shown
        flip: 0,           // the display-start change last shown
        shows: [],         // [flip, time] of every frame shown, for the browser benchmark
        messages: [],      // what the program wrote to standard output and error
        run: null,         // the running program's host record
    };

    function element(id) { return document.getElementById(id); }

    function say(text) {
        page.messages.push(text);
        const box = element("messages");
        if (box) {
            box.textContent += text + "\n";
            box.hidden = false;
        }
    }

    function setStatus(text) {
        const status = element("status");
        if (status) status.textContent = text;
    }

    // The largest whole multiple of the image that fits the stage (crisp pixels), or a smaller
    // size with the aspect kept when even one does not fit; centred, with bars around.
    function fit(canvas) {
        const stage = canvas.parentElement;
        const ratio = window.devicePixelRatio || 1;
        const w = canvas.width, h = canvas.height;
        if (!w || !h) return;
        const room = Math.min(stage.clientWidth / w, stage.clientHeight / h);
        let scale = room * ratio >= 1 ? Math.floor(room * ratio) / ratio : room;
        if (!(scale > 0)) scale = 1;
        canvas.style.width = (w * scale) + "px";
        canvas.style.height = (h * scale) + "px";
    }

    // The host record a program's Module.voranth is: web.cpp calls show, next, wants, title
    // and wait; the page's events fill the queue and wake a wait.
    function makeHost(canvas, options, program) {
        const context = canvas.getContext("2d", { alpha: false });
        const shotFlips = new Set(options.shots.map((s) => Number(s.split(":")[0])));
        const host = {
            queue: [],
            fast: options.fast,
            paused: false,
            closed: false,
            wakeUp: null,
            module: null,
            show(pixels, width, height, flip) {
                if (host.closed) return;
                if (canvas.width !== width || canvas.height !== height) {
                    canvas.width = width;
                    canvas.height = height;
                    fit(canvas);
                }
                const data = new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length);
                context.putImageData(new ImageData(data, width, height), 0, 0);
                if (page.firstFrameMs === null && flip > 0) page.firstFrameMs = performance.now();
                host.flipped(flip);
            },
            // A display-start change: the canvas (drawn again or not) shows what it made.
            flipped(flip) {
                if (host.closed || flip === page.flip) return;
                page.flip = flip;
                if (page.shows.length < 200000) page.shows.push([flip, performance.now()]);
                if (shotFlips.has(flip) && !(flip in page.frames)) {
                    const width = canvas.width, height = canvas.height;
                    const shown = context.getImageData(0, 0, width, height).data;
                    let text = "";
                    for (let i = 0; i < shown.length; i += 0x8000) {
                        text += String.fromCharCode.apply(null, shown.subarray(i, i + 0x8000));
                    }
                    page.frames[flip] = { width, height, rgba: btoa(text) };
                    offerShots(host, flip);
                }
            },
            // Whether the canvas at this flip is kept (a shot), so must be drawn even with ?fast.
            wants(flip) { return shotFlips.has(flip); },
            next() { return host.queue.shift(); },
            title(text) { document.title = text; },
            // 0: the next animation frame, 1: the next event, 2: the browser's turn only,
            // 3: at rest, the next event or the next tenth of a second.
            wait(what) {
                if (host.closed) return Promise.resolve(1);
                return new Promise((resolve) => {
                    const done = () => { host.wakeUp = null; resolve(host.closed ? 1 : 0); };
                    if (what === 1) {
                        host.wakeUp = done;
                    } else if (what === 3) {
                        const timer = setTimeout(done, 100);
                        host.wakeUp = () => { clearTimeout(timer); done(); };
                    } else if (what === 0 && !options.fast && !document.hidden) {
                        requestAnimationFrame(done);
                        host.wakeUp = done;  // closing the page lets the run end at once
                    } else {
                        const channel = new MessageChannel();
                        channel.port1.onmessage = done;
                        channel.port2.postMessage(0);
                    }
                });
            },
            push(event) {
                if (host.closed) return;
                host.queue.push(event);
                if (host.queue.length > 4096) host.queue.splice(0, host.queue.length - 4096);
                if (host.wakeUp) host.wakeUp();
            },
            close() {
                host.closed = true;
                if (host.wakeUp) host.wakeUp();
            },
        };
        return host;
    }

    // A shot the program wrote (into its own file system) offered for download under its name.
    function offerShots(host, flip) {
        const outputs = element("outputs");
        for (const shot of addressOptions().shots) {
            const [at, name] = [Number(shot.split(":")[0]), shot.slice(shot.indexOf(":") + 1)];
            if (at !== flip || !host.module) continue;
            try {
                const bytes = host.module.FS.readFile("/shots/" + name.replace(/^.*\//, ""));
                const link = document.createElement("a");
                link.href = URL.createObjectURL(new Blob([bytes]));
                link.download = name.replace(/^.*\//, "");
                link.textContent = "shot at flip " + at + ": " + link.download;
                if (outputs) outputs.append(link, " ");
            } catch (error) {
                say("no shot " + name + " at flip " + at);
            }
        }
    }

    function attachInput(canvas) {
        const toImage = (event) => {
            const rect = canvas.getBoundingClientRect();
            const clamp = (v, n) => Math.min(n - 1, Math.max(0, Math.floor(v)));
            return {
                x: clamp((event.clientX - rect.left) * canvas.width / rect.width, canvas.width),
                y: clamp((event.clientY - rect.top) * canvas.height / rect.height, canvas.height),
            };
        };
        const pointer = (event) => {
            if (!page.run) return;
            const at = toImage(event);
            page.run.push({ x: at.x, y: at.y, buttons: event.buttons & 7 });
            if (event.type === "pointerdown") {
                canvas.focus();
                canvas.setPointerCapture(event.pointerId);
            }
            event.preventDefault();
        };
        for (const type of ["pointermove", "pointerdown", "pointerup"]) {
            canvas.addEventListener(type, pointer);
        }
        canvas.addEventListener("contextmenu", (event) => event.preventDefault());
        document.addEventListener("keydown", (event) => {
            if (!page.run || event.ctrlKey || event.metaKey || event.altKey) return;
            if (event.target instanceof HTMLInputElement) return;
            if (event.key === "F11") {
                const stage = canvas.parentElement;
                if (document.fullscreenElement) document.exitFullscreen();
                else stage.requestFullscreen().catch((error) => say(String(error)));
            } else if (event.key === "Pause") {
                page.run.paused = !page.run.paused;
                setStatus(page.run.paused ? "paused (Pause goes on)" : "");
                if (page.run.wakeUp) page.run.wakeUp();
            } else {
                const name = keyName(event);
                if (!name) return;
                if (!event.repeat) page.run.push({ key: name });
            }
            event.preventDefault();
        });
        const refit = () => fit(canvas);
        window.addEventListener("resize", refit);
        document.addEventListener("fullscreenchange", refit);
        document.addEventListener("visibilitychange", () => {
            if (page.run && page.run.wakeUp) page.run.wakeUp();
        });
    }

    let inputAttached = false;
    // A program's end unwinds it with the runtime's ExitStatus, which is no failure.
    window.addEventListener("unhandledrejection", (event) => {
        if (event.reason && event.reason.name === "ExitStatus") event.preventDefault();
    });

    // Starts `factory` (a program's start_NAME) on the page's canvas, with the DOS directory
    // `dir` (its preloaded files, and `files`: [name, bytes] pairs written into it first).
    async function start(factory, name, dir, files = [], extraArgs = []) {
        const canvas = element("screen");
        if (!inputAttached) {
            attachInput(canvas);
            inputAttached = true;
        }
        if (page.run) page.run.close();
        page.status = null;
        page.frames = {};
        page.flip = 0;
        page.shows = [];
        page.firstFrameMs = null;
        const options = addressOptions();
        const args = ["--dir", dir];
        let script = null;
        try {
            if (options.script) script = await fetchBytes(options.script);
            for (const url of options.files) {
                files.push([decodeURIComponent(url.replace(/^.*\//, "")), await fetchBytes(url)]);
            }
        } catch (error) {
            say(name + ": " + error.message);
            setStatus(name + " did not start");
            return;
        }
        if (script) args.push("--script", "/input/script.txt");
        for (const shot of options.shots) {
            const at = shot.indexOf(":");
            args.push("--shot", shot.slice(0, at + 1) + "/shots/" + shot.slice(at + 1).replace(/^.*\//, ""));
        }
        if (options.clock) args.push("--clock", options.clock);
        if (options.maxFlips) args.push("--max-flips", options.maxFlips);
        args.push(...options.args, ...extraArgs);
        const host = makeHost(canvas, options, name);
        page.run = host;
        setStatus("");
        const module = {
            arguments: args,
            voranth: host,
            print: (text) => say(text),
            printErr: (text) => say(text),
            preRun: [(m) => {
                host.module = m;
                m.FS.mkdirTree(dir);
                m.FS.mkdirTree("/shots");
                if (script) {
                    m.FS.mkdirTree("/input");
                    m.FS.writeFile("/input/script.txt", script);
                }
                for (const [file, bytes] of files) m.FS.writeFile(dir + "/" + file, bytes);
            }],
            onExit: (status) => {
                if (host.closed) return;
                page.status = status;
                setStatus(name + " ended" + (status ? " (status " + status + ")" : ""));
            },
            onAbort: (what) => {
                page.status = -1;
                setStatus(name + " stopped: " + what);
            },
        };
        await factory(module);
    }

    page.start = start;
    return page;
})();
