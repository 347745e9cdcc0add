/* zarvo-catalogue report: draws each page from its data files.
 *
 * Browsers refuse fetch() from file:// pages, so data comes as script files,
 * data/NAME.js, each calling Zarvo.register(NAME, VALUE). A page's index
 * file comes with the page; the chunks are loaded as they are needed.
 * Every text of the catalogue is put in the page with textContent or as an
 * attribute value, never parsed as markup. */
(function () {
  "use strict";

  var waiting = {};
  var MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December"];

  window.Zarvo = {
    register: function (name, value) {
      if (name.slice(-6) === "-index") {
        start(value);
      } else if (waiting[name]) {
        waiting[name].resolve(value);
        delete waiting[name];
      }
    }
  };

  // A page whose index file is missing says so, rather than "Loading…".
  window.addEventListener("error", function (event) {
    var source = event.target && event.target.getAttribute && event.target.getAttribute("src");
    if (source && /-index\.js$/.test(source)) showStatus(source + " could not be loaded", true);
  }, true);

  // The value of data/NAME.js, as a promise; the script element is removed
  // once it has run.
  function load(name) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement("script");
      waiting[name] = { resolve: resolve };
      script.src = "data/" + name + ".js";
      script.onload = function () { script.remove(); };
      script.onerror = function () {
        script.remove();
        delete waiting[name];
        reject(new Error("data/" + name + ".js could not be loaded"));
      };
      document.head.appendChild(script);
    });
  }

  function element(tag, className, text) {
    var made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined && text !== null) made.textContent = String(text);
    return made;
  }

  function link(href, className, text) {
    var made = element("a", className, text);
    made.href = href;
    return made;
  }

  function baseName(path) {
    var parts = path.split("/");
    return parts[parts.length - 1] || path;
  }

  function hashValues() {
    var values = {};
    location.hash.replace(/^#/, "").split("&").forEach(function (pair) {
      var at = pair.indexOf("=");
      if (at > 0) values[decodeURIComponent(pair.slice(0, at))] = decodeURIComponent(pair.slice(at + 1));
    });
    return values;
  }

  function setHash(values) {
    var pairs = Object.keys(values).filter(function (key) { return values[key] !== ""; }).map(function (key) {
      return encodeURIComponent(key) + "=" + encodeURIComponent(values[key]);
    });
    history.replaceState(null, "", pairs.length ? "#" + pairs.join("&") : location.pathname);
  }

  function plural(count, word) {
    return count + " " + word + (count === 1 ? "" : "s");
  }

  function page() { return document.getElementById("page"); }

  function showStatus(text, isError) {
    var status = page().querySelector(".status");
    status.textContent = text;
    status.classList.toggle("error", !!isError);
  }

  function failed(error) {
    showStatus(error.message, true);
    throw error;
  }

  function start(index) {
    var draw = { photos: drawPhotos, positions: drawPositions, music: drawMusic, failures: drawFailures };
    draw[page().dataset.page](index);
  }

  /* A list drawn chunk by chunk into sections: the items of one key (a
   * month, an album, a message) share a section. `chunks` are the numbers
   * of the chunks to walk, from `first`; a "more" button loads the next one
   * (pressed by itself when it comes into view), an "earlier" button the
   * one before the first. `accept` tells the items to show. */
  function ChunkList(root, shape) {
    var self = this;
    this.shape = shape;
    this.root = root;
    this.list = element("div", "list");
    this.earlier = element("button", "more", shape.earlierWords);
    this.more = element("button", "more", shape.moreWords);
    this.earlier.type = this.more.type = "button";
    root.appendChild(this.earlier);
    root.appendChild(this.list);
    root.appendChild(this.more);
    this.low = shape.first;        // the place in shape.chunks of the first chunk drawn
    this.high = shape.first;       // of the next chunk to draw
    this.sections = [];           // {key, box, body}, in the order shown
    this.shown = 0;
    this.busy = false;
    this.earlier.onclick = function () { self.loadEarlier(); };
    this.more.onclick = function () { self.loadMore(); };
    if ("IntersectionObserver" in window) {
      this.observer = new IntersectionObserver(function (entries) {
        if (entries[0].isIntersecting) self.loadMore();
      }, { rootMargin: "600px" });
      this.observer.observe(this.more);
    }
    this.update();
  }

  ChunkList.prototype.update = function () {
    this.earlier.hidden = this.low === 0;
    this.more.hidden = this.high >= this.shape.chunks.length;
    this.shape.counted(this.shown, this.high >= this.shape.chunks.length && this.low === 0);
  };

  ChunkList.prototype.draw = function (items) {
    var drawn = [];
    var shape = this.shape;
    items.filter(shape.accept).forEach(function (item) {
      var key = shape.key(item);
      var last = drawn[drawn.length - 1];
      if (!last || last.key !== key) {
        last = { key: key, box: element("section", shape.sectionClass) };
        last.body = shape.section(item, last.box);
        drawn.push(last);
      }
      last.body.appendChild(shape.item(item));
    });
    return drawn;
  };

  ChunkList.prototype.fetch = function (at) {
    return load(this.shape.names[this.shape.chunks[at]]);
  };

  // Draws chunks until one shows an item, or none is left.
  ChunkList.prototype.loadMore = function () {
    var self = this;
    if (this.busy || this.high >= this.shape.chunks.length) return Promise.resolve();
    this.busy = true;
    return this.fetch(this.high).then(function (items) {
      self.high += 1;
      self.append(self.draw(items));
      self.busy = false;
      self.update();
      var left = self.high < self.shape.chunks.length;
      if (left && (self.shown === 0 || self.shape.eager)) return self.loadMore();
      if (left) self.checkInView();
    }, function (error) { self.busy = false; failed(error); });
  };

  ChunkList.prototype.checkInView = function () {
    // An observer reports a change of visibility only: a button still in
    // view after a chunk is drawn is pressed again.
    var box = this.more.getBoundingClientRect();
    if (!this.more.hidden && box.top < window.innerHeight + 600) this.loadMore();
  };

  ChunkList.prototype.loadEarlier = function () {
    var self = this;
    if (this.busy || this.low === 0) return Promise.resolve();
    this.busy = true;
    return this.fetch(this.low - 1).then(function (items) {
      self.low -= 1;
      self.prepend(self.draw(items));
      self.busy = false;
      self.update();
    }, function (error) { self.busy = false; failed(error); });
  };

  ChunkList.prototype.count = function (drawn) {
    var self = this;
    drawn.forEach(function (section) { self.shown += section.body.childElementCount; });
  };

  ChunkList.prototype.append = function (drawn) {
    var self = this;
    this.count(drawn);
    var last = this.sections[this.sections.length - 1];
    if (last && drawn.length && drawn[0].key === last.key) {
      moveChildren(drawn.shift().body, last.body, false);
    }
    drawn.forEach(function (section) {
      self.list.appendChild(section.box);
      self.sections.push(section);
    });
  };

  ChunkList.prototype.prepend = function (drawn) {
    var self = this;
    this.count(drawn);
    var first = this.sections[0];
    if (first && drawn.length && drawn[drawn.length - 1].key === first.key) {
      moveChildren(drawn.pop().body, first.body, true);
    }
    drawn.reverse().forEach(function (section) {
      self.list.insertBefore(section.box, self.list.firstChild);
      self.sections.unshift(section);
    });
  };

  function moveChildren(from, to, atStart) {
    var before = atStart ? to.firstChild : null;
    while (from.firstChild) to.insertBefore(from.firstChild, before);
  }

  /* ---- Photos ---- */

  function monthWords(key) {
    if (!key) return "Date unknown";
    return MONTHS[parseInt(key.slice(5, 7), 10) - 1] + " " + key.slice(0, 4);
  }

  function option(value, words) {
    var made = element("option", null, words);
    made.value = value;
    return made;
  }

  function filterSelect(form, name, label, allWords, entries) {
    var wrap = element("label", null, label);
    var select = element("select");
    select.name = name;
    select.appendChild(option("", allWords));
    entries.forEach(function (entry) { select.appendChild(option(entry.value, entry.words)); });
    wrap.appendChild(select);
    form.appendChild(wrap);
    return select;
  }

  function byName(listed) {
    return listed.map(function (entry, number) {
      return { value: String(number), name: entry[0], words: entry[0] + " (" + entry[1] + ")" };
    }).sort(function (a, b) { return a.name.localeCompare(b.name); });
  }

  function drawPhotos(index) {
    var root = page();
    var form = element("form", "filters");
    form.setAttribute("aria-label", "Filters");
    var years = index.years.map(function (entry) {
      return { value: entry[0] || "none", words: (entry[0] || "Date unknown") + " (" + entry[1] + ")" };
    });
    var selects = {
      model: filterSelect(form, "model", "Camera model", "All cameras", byName(index.models)),
      lens: filterSelect(form, "lens", "Lens", "All lenses", byName(index.lenses)),
      year: filterSelect(form, "year", "Year", "All years", years)
    };
    root.insertBefore(form, root.firstChild);
    var holder = element("div");
    root.appendChild(holder);

    function chosen() {
      return { model: selects.model.value, lens: selects.lens.value, year: selects.year.value };
    }

    function show(jumpTo) {
      var filter = chosen();
      var model = filter.model === "" ? null : parseInt(filter.model, 10);
      var lens = filter.lens === "" ? null : parseInt(filter.lens, 10);
      var year = filter.year === "" ? null : (filter.year === "none" ? "" : filter.year);
      var chunks = [];
      index.chunks.forEach(function (chunk, number) {
        if ((model === null || chunk.models.indexOf(model) >= 0) && (lens === null || chunk.lenses.indexOf(lens) >= 0) &&
            (year === null || chunk.years.indexOf(year) >= 0)) chunks.push(number);
      });
      var first = 0;  // the chunk that holds the photo jumped to
      index.chunks.forEach(function (chunk, number) { if (jumpTo !== undefined && chunk.first <= jumpTo) first = number; });
      holder.textContent = "";
      var list = new ChunkList(holder, {
        names: index.chunks.map(function (chunk) { return chunk.name; }),
        chunks: chunks,
        first: Math.max(0, chunks.indexOf(first)),
        moreWords: "Show more photos",
        earlierWords: "Show earlier photos",
        sectionClass: "month",
        accept: function (photo) {
          return (model === null || photo.m === model) && (lens === null || photo.l === lens) &&
            (year === null || photo.d.slice(0, 4) === year);
        },
        key: function (photo) { return photo.d.slice(0, 7); },
        section: function (photo, box) {
          box.appendChild(element("h2", null, monthWords(photo.d.slice(0, 7))));
          return box.appendChild(element("div", "grid"));
        },
        item: function (photo) { return photoCard(photo, index); },
        counted: function (shown, all) {
          var filtered = model !== null || lens !== null || year !== null;
          showStatus(!all ? shown + " shown so far, of " + plural(index.count, "photo") :
            filtered ? shown + " of " + plural(index.count, "photo") : plural(index.count, "photo"));
        }
      });
      var drawn = list.loadMore();
      if (jumpTo !== undefined) {
        drawn.then(function () {
          var card = document.getElementById("photo-" + jumpTo);
          if (!card) return;
          card.classList.add("chosen");
          card.scrollIntoView({ block: "center" });
        });
      }
    }

    // The address holds the filters, or the photo to show (a point of the
    // positions links to it).
    function showAddressed() {
      var wanted = hashValues();
      var photo = /^\d+$/.test(wanted.photo || "") ? parseInt(wanted.photo, 10) : undefined;
      Object.keys(selects).forEach(function (name) {
        selects[name].value = photo === undefined && wanted[name] !== undefined ? wanted[name] : "";
        if (selects[name].selectedIndex < 0) selects[name].value = "";
      });
      show(photo);
    }
    Object.keys(selects).forEach(function (name) {
      selects[name].onchange = function () { setHash(chosen()); show(); };
    });
    window.addEventListener("hashchange", showAddressed);
    showAddressed();
  }

  function photoCard(photo, index) {
    var card = element("figure", "photo");
    card.id = "photo-" + photo.i;
    var frame = card.appendChild(element("div", "frame"));
    var name = baseName(photo.p);
    var camera = photo.c || "camera unknown";
    if (photo.t) {
      var image = element("img", photo.o > 1 ? "thumb o" + photo.o : "thumb");
      image.loading = "lazy";
      image.src = photo.t;
      image.alt = "Thumbnail of " + name + ", " + camera + (photo.s ? ", " + photo.s : "");
      var opening = link(photo.u, null);
      opening.title = photo.p;
      opening.appendChild(image);
      frame.appendChild(opening);
    } else {
      var none = frame.appendChild(element("span", "none", "No thumbnail"));
      none.setAttribute("role", "img");
      none.setAttribute("aria-label", "No thumbnail in " + name);
    }
    var caption = card.appendChild(element("figcaption"));
    var title = caption.appendChild(link(photo.u, "name", name));
    title.title = photo.p;
    if (photo.s) caption.appendChild(element("span", "when", photo.s));
    caption.appendChild(element("span", "camera", camera));
    if (photo.l >= 0) caption.appendChild(element("span", "lens", index.lenses[photo.l][0]));
    if (photo.e) caption.appendChild(element("span", "exposure", photo.e));
    if (photo.g) caption.appendChild(link("positions.html#photo=" + photo.i, "place", placeWords(photo.g)));
    return card;
  }

  function placeWords(position) {
    var lat = position[0], lon = position[1];
    return Math.abs(lat).toFixed(5) + "° " + (lat >= 0 ? "N" : "S") + ", " + Math.abs(lon).toFixed(5) + "° " + (lon >= 0 ? "E" : "W");
  }

  /* ---- Positions ---- */

  var SVG = "http://www.w3.org/2000/svg";
  var STEPS = [30, 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001];
  var WIDTH = 960, MOST_HEIGHT = 640, MARGIN = 40;

  function svgElement(tag, attributes) {
    var made = document.createElementNS(SVG, tag);
    Object.keys(attributes || {}).forEach(function (name) { made.setAttribute(name, attributes[name]); });
    return made;
  }

  function drawPositions(index) {
    var points = [];
    var chunks = index.chunks.slice();
    function next() {
      if (!chunks.length) return Promise.resolve();
      return load(chunks.shift()).then(function (chunk) { points = points.concat(chunk); return next(); });
    }
    next().then(function () {
      showStatus(plural(points.length, "photo") + " with a position. Each point opens its photo.");
      if (points.length) page().appendChild(plane(points, hashValues().photo));
    }, failed);
  }

  // The degrees shown: the points' box, a little wider, at least a tenth of a degree.
  function bounds(points) {
    var box = { west: 180, east: -180, south: 90, north: -90 };
    points.forEach(function (point) {
      box.south = Math.min(box.south, point[1]); box.north = Math.max(box.north, point[1]);
      box.west = Math.min(box.west, point[2]); box.east = Math.max(box.east, point[2]);
    });
    var padLon = Math.max((box.east - box.west) * 0.08, 0.05), padLat = Math.max((box.north - box.south) * 0.08, 0.05);
    return { west: Math.max(-180, box.west - padLon), east: Math.min(180, box.east + padLon),
      south: Math.max(-90, box.south - padLat), north: Math.min(90, box.north + padLat) };
  }

  function plane(points, chosen) {
    var box = bounds(points);
    var scale = Math.min((WIDTH - 2 * MARGIN) / (box.east - box.west), (MOST_HEIGHT - 2 * MARGIN) / (box.north - box.south));
    var width = (box.east - box.west) * scale + 2 * MARGIN, height = (box.north - box.south) * scale + 2 * MARGIN;
    function x(lon) { return (MARGIN + (lon - box.west) * scale).toFixed(1); }
    function y(lat) { return (MARGIN + (box.north - lat) * scale).toFixed(1); }
    var svg = svgElement("svg", { "class": "plane", width: width.toFixed(0), height: height.toFixed(0),
      viewBox: "0 0 " + width.toFixed(0) + " " + height.toFixed(0), role: "img" });
    svg.appendChild(svgElement("title")).textContent = "Photos by longitude and latitude";
    var span = Math.max(box.east - box.west, box.north - box.south);
    var step = STEPS.filter(function (s) { return span / s >= 3; })[0] || STEPS[STEPS.length - 1];
    var digits = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    var grid = svg.appendChild(svgElement("g", { "class": "graticule-lines" }));
    for (var lon = Math.ceil(box.west / step) * step; lon <= box.east + 1e-9; lon += step) {
      grid.appendChild(svgElement("line", { "class": "graticule", x1: x(lon), x2: x(lon), y1: MARGIN, y2: height - MARGIN }));
      grid.appendChild(svgElement("text", { "class": "label", x: x(lon), y: height - MARGIN + 14, "text-anchor": "middle" }))
        .textContent = Math.abs(lon).toFixed(digits) + "°" + (lon < 0 ? "W" : lon > 0 ? "E" : "");
    }
    for (var lat = Math.ceil(box.south / step) * step; lat <= box.north + 1e-9; lat += step) {
      grid.appendChild(svgElement("line", { "class": "graticule", x1: MARGIN, x2: width - MARGIN, y1: y(lat), y2: y(lat) }));
      grid.appendChild(svgElement("text", { "class": "label", x: MARGIN - 4, y: y(lat), "text-anchor": "end", "dominant-baseline": "middle" }))
        .textContent = Math.abs(lat).toFixed(digits) + "°" + (lat < 0 ? "S" : lat > 0 ? "N" : "");
    }
    var dots = svg.appendChild(svgElement("g", { "class": "points" }));
    points.forEach(function (point) {
      var anchor = dots.appendChild(svgElement("a", { href: "photos.html#photo=" + point[0], "class": "point" }));
      anchor.setAttribute("aria-label", "Photo " + point[3] + " at " + placeWords([point[1], point[2]]));
      var dot = anchor.appendChild(svgElement("circle", { cx: x(point[2]), cy: y(point[1]),
        r: String(point[0]) === chosen ? 8 : 5 }));
      dot.appendChild(svgElement("title")).textContent = point[3] + ": " + placeWords([point[1], point[2]]);
    });
    return svg;
  }

  /* ---- Music ---- */

  function drawMusic(index) {
    var holder = page().appendChild(element("div"));
    var lastArtist = null;
    var list = new ChunkList(holder, {
      names: index.chunks,
      chunks: index.chunks.map(function (_, number) { return number; }),
      first: 0,
      moreWords: "Show more songs",
      earlierWords: "",
      sectionClass: "album-group",
      accept: function () { return true; },
      key: function (song) { return song.a + "\u0000" + song.b; },
      section: function (song, box) {
        // An artist's name heads the first of their albums.
        if (song.a !== lastArtist) box.appendChild(element("h2", "artist", song.a));
        lastArtist = song.a;
        return albumBox(song, box.appendChild(element("div", "album")));
      },
      item: trackRow,
      counted: function (shown, all) {
        showStatus((all ? "" : shown + " shown so far, of ") + plural(index.count, "song") + " by " +
          plural(index.artists, "artist"));
      }
    });
    list.loadMore();
  }

  function albumBox(song, box) {
    var cover = box.appendChild(element("div", "cover"));
    if (song.c) {
      var image = cover.appendChild(element("img"));
      image.loading = "lazy";
      image.src = song.c;
      image.alt = "Cover of " + song.b + " by " + song.a;
    } else {
      var none = cover.appendChild(element("span", "none", "No cover"));
      none.setAttribute("role", "img");
      none.setAttribute("aria-label", "No cover for " + song.b);
    }
    var body = box.appendChild(element("div", "album-body"));
    body.appendChild(element("h3", null, song.b + (song.y ? " (" + song.y + ")" : "")));
    return body.appendChild(element("ol", "tracks"));
  }

  function trackRow(song) {
    var row = element("li");
    row.appendChild(element("span", "number", song.n === null ? "" : (song.k ? song.k + "." : "") + song.n));
    var title = row.appendChild(link(song.u, "title", song.t));
    title.title = song.p;
    if (song.r && song.r !== song.a) row.appendChild(element("span", "artists", song.r));
    row.appendChild(element("span", "duration", song.d));
    return row;
  }

  /* ---- Failures ---- */

  function drawFailures(index) {
    var root = page();
    if (!index.count) {
      showStatus("Every file was read.");
      return;
    }
    var contents = root.appendChild(element("ul", "contents"));
    index.groups.forEach(function (group, number) {
      var entry = contents.appendChild(element("li"));
      entry.appendChild(link("#group=" + number, null, group[0]));
      entry.appendChild(document.createTextNode(": " + plural(group[1], "file")));
    });
    var holder = root.appendChild(element("div"));
    var messages = index.groups.map(function (group) { return group[0]; });

    function show() {
      var wanted = hashValues();
      var group = /^\d+$/.test(wanted.group || "") ? index.groups[parseInt(wanted.group, 10)] : null;
      holder.textContent = "";
      var list = new ChunkList(holder, {
        names: index.chunks,
        chunks: index.chunks.map(function (_, number) { return number; }),
        first: group ? group[2] : 0,
        moreWords: "Show more files",
        earlierWords: "Show earlier files",
        sectionClass: "failure",
        accept: function () { return true; },
        key: function (failure) { return failure[0]; },
        section: function (failure, box) {
          var number = messages.indexOf(failure[0]);
          box.id = "group-" + number;
          var count = number >= 0 ? index.groups[number][1] : 0;
          box.appendChild(element("h2", null, failure[0] + " (" + plural(count, "file") + ")"));
          return box.appendChild(element("ul", "paths"));
        },
        item: function (failure) { return element("li", null, failure[1]); },
        counted: function (shown, all) {
          showStatus(plural(index.count, "file") + " could not be read, " + plural(index.groups.length, "message") +
            (all ? "" : "; " + shown + " shown so far"));
        }
      });
      list.loadMore().then(function () {
        var box = group && document.getElementById("group-" + wanted.group);
        if (box) box.scrollIntoView();
      });
    }
    window.addEventListener("hashchange", show);
    show();
  }
})();
